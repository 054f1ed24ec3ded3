#!/usr/bin/env bash
# Builds one libFuzzer target with clang (AddressSanitizer and UndefinedBehaviorSanitizer) into
# build-fuzz/ and runs it.
#
#   tools/fuzz.sh TARGET SECONDS [libFuzzer options...]   fuzz for SECONDS (e.g. -runs=10000000 -jobs=1)
#   tools/fuzz.sh --minimise TARGET                       replace the committed corpus
#                                                         tests/fuzz/corpus/TARGET by the fewest
#                                                         inputs that reach every edge it and the
#                                                         inputs found reach
#   tools/fuzz.sh --list                                  the targets
#
# The run starts from the committed corpus and keeps what it finds in build-fuzz/corpus/TARGET;
# crashing inputs land in build-fuzz/findings/TARGET/. Every finding belongs in the committed
# corpus once it is fixed: CTest replays that corpus through the normal build.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-fuzz"
targets=(kiss_log kiss_deframer satnogs_csv text_dump decode_beacon conversions conf_ini forward_queue element_sets)

usage() {
    echo "usage: tools/fuzz.sh TARGET SECONDS [libFuzzer options...] | --minimise TARGET | --list" >&2
    echo "targets: ${targets[*]}" >&2
    exit 2
}

check_target() {
    local name
    for name in "${targets[@]}"; do
        [ "$name" = "$1" ] && return 0
    done
    echo "tools/fuzz.sh: unknown target $1" >&2
    usage
}

install_clang() {
    local missing=()
    command -v clang++ >/dev/null 2>&1 || missing+=(clang)
    # libFuzzer and the sanitizer run-times of Debian's clang 14.
    dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q 'install ok installed' ||
        missing+=(libclang-rt-14-dev)
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing missing packages: ${missing[*]}" >&2
        local sudo_cmd=()
        if [ "$(id -u)" -ne 0 ]; then
            sudo_cmd=(sudo)
        fi
        "${sudo_cmd[@]}" apt-get update >&2
        DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends \
            "${missing[@]}" >&2
    fi
}

build_target() {
    install_clang
    local flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
    flags+=" -fno-omit-frame-pointer -g"
    cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="$flags" -DKAVETRA_FUZZ=ON -DKAVETRA_BUILD_BENCHMARKS=OFF \
        -DKAVETRA_BUILD_GUI=OFF >&2
    cmake --build "$build" --target "fuzz_$1" -j 2 >&2
}

case "${1:-}" in
--list)
    printf '%s\n' "${targets[@]}"
    ;;
--minimise)
    [ $# -eq 2 ] || usage
    check_target "$2"
    build_target "$2"
    committed="$root/tests/fuzz/corpus/$2"
    merged=$(mktemp -d)
    trap 'rm -rf "$merged"' EXIT
    mkdir -p "$build/corpus/$2"
    # Edges only, without their hit counts: the smallest set of inputs that reaches every edge
    # that the committed and the found inputs reach.
    "$build/tests/fuzz/fuzz_$2" -merge=1 -use_counters=0 "$merged" "$committed" "$build/corpus/$2"
    rm -f "$committed"/*
    cp "$merged"/* "$committed"/
    echo "tests/fuzz/corpus/$2 now holds $(find "$committed" -type f | wc -l) inputs" >&2
    ;;
"" | -*)
    usage
    ;;
*)
    [ $# -ge 2 ] || usage
    target=$1
    seconds=$2
    shift 2
    check_target "$target"
    build_target "$target"
    mkdir -p "$build/corpus/$target" "$build/findings/$target"
    cd "$build"
    exec "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$build/findings/$target/" "$@" \
        "$build/corpus/$target" "$root/tests/fuzz/corpus/$target"
    ;;
esac
