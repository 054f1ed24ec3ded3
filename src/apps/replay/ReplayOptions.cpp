/*
 * Parses kavetra-replay's command line. CLI11 fills the flags and the file list, while numeric
 * options are kept as text. parseReplayOptions turns CLI11's exceptions and leftover words into
 * one message, and only then does checkedValues convert the numbers, check their ranges and check
 * which options go together. exitStatus is set when the program must end at once: CLI11's status
 * after help or version, exitUsage after any error.
 */
#include "apps/replay/ReplayOptions.h"

#include "kavetra/Version.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>

namespace kavetra {

namespace {

constexpr int exitUsage = 2;

const std::string description =
    "Listens on 127.0.0.1 and sends the beacon frames of KISS logs to every connected client, "
    "one frame per interval, each exactly as it stands in its log. With no client connected it "
    "waits; without --loop it ends after the last frame.";

// Succeeds only when the whole text is one number: "1.5s" fails because end stops at "s". Used
// here for int, double and uint32_t.
template <typename Number> bool readNumber(const std::string& text, Number& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

// "--port" of CLI11's "--port: 1 required N missing".
std::string optionOf(const CLI::ParseError& error) {
    const std::string text = error.what();
    // With no colon in the message, find gives npos and the whole message is returned.
    return text.substr(0, text.find(':'));
}

// What the words mean, once CLI11 has sorted them; empty when they make sense.
std::string checkedValues(const std::string& port, const std::string& interval,
                          const std::optional<std::string>& synthetic,
                          const std::optional<std::string>& seed, ReplayOptions& options) {
    // Checks run in order and the first failure is returned, so fields checked earlier may already
    // be written. "70000" parses as an int but fails the range test.
    if (!readNumber(port, options.port) || options.port < 0 || options.port > 65535) {
        return "--port needs a number from 0 to 65535, not '" + port + "'";
    }
    // from_chars accepts "inf" and "nan", which isfinite then rejects; the upper bound of 86400
    // seconds is one day.
    if (!readNumber(interval, options.interval) || !std::isfinite(options.interval) ||
        options.interval < 0 || options.interval > 86400) {
        return "--interval needs seconds from 0 to 86400, not '" + interval + "'";
    }
    // Looping needs a positive interval unless --fast is set: "--loop --interval 0" is refused,
    // while "--loop --fast --interval 0" passes.
    if (options.loop && options.interval == 0 && !options.fast) {
        return "--loop needs an --interval above 0";
    }
    // --synthetic excludes log files, --seed is only accepted with --synthetic, and without
    // --synthetic at least one log is needed.
    if (synthetic) {
        if (!readNumber(*synthetic, options.synthetic) || options.synthetic < 1 ||
            options.synthetic > 10'000'000) {
            return "--synthetic needs a number of beacons from 1 to 10000000, not '" + *synthetic +
                   "'";
        }
        if (!options.files.empty()) {
            return "--synthetic plays no KISS log";
        }
        if (seed) {
            // Parsed as unsigned 32 bits, so "-1" and anything above 4294967295 fail in
            // readNumber.
            std::uint32_t value = 0;
            if (!readNumber(*seed, value)) {
                return "--seed needs a number from 0 to 4294967295, not '" + *seed + "'";
            }
            options.seed = value;
        }
    } else if (seed) {
        return "--seed goes with --synthetic";
    } else if (options.files.empty()) {
        return "no KISS log given";
    }
    return {};
}

} // namespace

ParsedReplayOptions parseReplayOptions(int argc, const char* const* argv) {
    ParsedReplayOptions parsed;
    ReplayOptions& options = parsed.options;
    // Defaults are written as text so that a typed value and a default both go through the same
    // checks in checkedValues.
    std::string port = "8001";
    std::string interval = "1";
    std::optional<std::string> synthetic;
    std::optional<std::string> seed;

    CLI::App app{description, "kavetra-replay"};
    app.set_version_flag("-v,--version", std::string("kavetra-replay ") + KAVETRA_VERSION);
    const auto last = CLI::MultiOptionPolicy::TakeLast;
    app.add_option("--port", port, "TCP port to listen on (default 8001; 0 picks a free one)")
        ->type_name("N")
        ->multi_option_policy(last);
    app.add_option("--interval", interval,
                   "Seconds between two frames, fractions allowed (default 1)")
        ->type_name("SECONDS")
        ->multi_option_policy(last);
    app.add_flag("--loop", options.loop, "Starts over after the last frame, for ever");
    app.add_flag("--fast", options.fast,
                 "Sends the frames as fast as the connection carries them (no interval)");
    app.add_option("--synthetic", synthetic,
                   "Plays N made-up beacons instead of KISS logs, each a new one: counters and "
                   "values move as during a pass (for trials of forwarding, whose duplicate rule "
                   "lets a repeated beacon through only once); each run plays beacons of its own")
        ->type_name("N")
        ->multi_option_policy(last);
    app.add_option("--seed", seed,
                   "With --synthetic: plays the run of this number again (the first line says "
                   "the number of each run), for examples and tests")
        ->type_name("N")
        ->multi_option_policy(last);
    // Positional words become the file list, in the order they were typed.
    app.add_option("FILE.kss", options.files, "KISS logs, played in the order given")
        ->type_name("");
    // Unknown options are told about by name (below).
    app.allow_extras();

    // CLI11 reports help and version by throwing; app.exit prints the page or the version line and
    // returns their status.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        parsed.exitStatus = app.exit(e);
        return parsed;
    } catch (const CLI::CallForVersion& e) {
        parsed.exitStatus = app.exit(e);
        return parsed;
    } catch (const CLI::ArgumentMismatch& e) {
        parsed.error = "Missing value after '" + optionOf(e) + "'.";
    } catch (const CLI::ParseError& e) {
        parsed.error = e.what();
    }
    if (parsed.error.empty()) {
        // The first leftover word other than "--" is reported with its leading dashes stripped:
        // "--colour" becomes "Unknown option 'colour'."; a word made only of dashes is quoted as
        // it stands.
        for (const std::string& word : app.remaining()) {
            if (word != "--") {
                const size_t name = word.find_first_not_of('-');
                parsed.error = "Unknown option '" +
                               (name == std::string::npos ? word : word.substr(name)) + "'.";
                break;
            }
        }
    }
    // Values are checked only after the words themselves made sense, so only one message is ever
    // given.
    if (parsed.error.empty()) {
        parsed.error = checkedValues(port, interval, synthetic, seed, options);
    }
    // Every error ends with the usage status, and the caller prints the message.
    if (!parsed.error.empty()) {
        parsed.exitStatus = exitUsage;
    }
    return parsed;
}

} // namespace kavetra
