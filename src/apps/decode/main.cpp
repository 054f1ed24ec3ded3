// kavetra-decode: reads KISS logs, SatNOGS CSV exports and text dumps the way the window's File
// commands do, and writes the CSV table, the TLM report, JSON lines and the diagnostic log.

#include "apps/decode/ChannelList.h"
#include "apps/decode/CommandLine.h"
#include "apps/decode/DecodePlan.h"
#include "apps/decode/DecodeRun.h"
#include "apps/decode/ExitStatus.h"
#include "apps/decode/LargePages.h"
#include "apps/decode/Messages.h"

#include <cstdio>
#include <exception>
#include <new>

namespace {

using namespace kavetra::cli;

int decode(int argc, char** argv, Messages& messages) {
    const ParsedCommandLine parsed = parseCommandLine(argc, argv, messages);
    if (parsed.exitStatus) {
        return *parsed.exitStatus;
    }
    const DecodeOptions& options = parsed.options;
    messages.setQuiet(options.quiet);
    if (options.listChannels) {
        const std::string text = channelListText();
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? exitOk : exitFileFailure;
    }
    const PlanResult plan = makeDecodePlan(options, messages);
    if (plan.exitStatus) {
        return *plan.exitStatus;
    }
    preferLargePages();
    return runDecode(plan.plan, messages);
}

} // namespace

int main(int argc, char** argv) {
    Messages messages;
    // Nothing may end the program without a word.
    try {
        return decode(argc, argv, messages);
    } catch (const std::bad_alloc&) {
        messages.error("out of memory");
    } catch (const std::exception& e) {
        messages.error(e.what());
    } catch (...) {
        messages.error("unexpected failure");
    }
    return exitFileFailure;
}
