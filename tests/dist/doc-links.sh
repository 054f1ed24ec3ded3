#!/usr/bin/env bash
# Every relative link of README.md and docs/*.md leads somewhere: the file exists, and a
# #fragment names a heading of that page (as GitHub makes anchors of headings). A page moved or
# a heading renamed shows up here instead of in a reader's 404.
#   doc-links.sh SOURCE_DIR
set -euo pipefail
root=$1
failures=0

# The anchors of a Markdown page, one per line: headings outside code blocks, lower case,
# punctuation dropped, blanks turned into hyphens.
anchors() {
    awk '
        /^```/ { code = !code; next }
        code { next }
        /^#+ / {
            sub(/^#+ +/, "")
            s = tolower($0)
            gsub(/[^a-z0-9 _-]/, "", s)
            gsub(/ /, "-", s)
            print s
        }' "$1"
}

# The link targets of a page outside code blocks and code spans: [text](target) and ![alt](target).
targets() {
    awk '
        /^```/ { code = !code; next }
        code { next }
        {
            line = $0
            gsub(/`[^`]*`/, "", line)
            while (match(line, /\]\([^) ]+\)/)) {
                print substr(line, RSTART + 2, RLENGTH - 3)
                line = substr(line, RSTART + RLENGTH)
            }
        }' "$1"
}

pages=("$root/README.md" "$root"/docs/*.md)
for page in "${pages[@]}"; do
    dir=$(dirname "$page")
    while IFS= read -r target; do
        case "$target" in
            http://* | https://* | mailto:*) continue ;;
        esac
        file=${target%%#*}
        fragment=
        if [[ "$target" == *"#"* ]]; then
            fragment=${target#*#}
        fi
        if [ -z "$file" ]; then
            file_path=$page
        else
            file_path="$dir/$file"
        fi
        name=${page#"$root"/}
        if [ ! -e "$file_path" ]; then
            echo "$name: link to $target: no such file"
            failures=$((failures + 1))
            continue
        fi
        if [ -n "$fragment" ]; then
            if [[ "$file_path" != *.md ]] || ! anchors "$file_path" | grep -qxF -- "$fragment"; then
                echo "$name: link to $target: no such heading"
                failures=$((failures + 1))
            fi
        fi
    done < <(targets "$page")
done

if [ "$failures" -gt 0 ]; then
    echo "$failures broken links"
    exit 1
fi
echo "every relative link resolves (${#pages[@]} pages)"
