#include "core/watch/ProcessFigures.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace kavetra {

namespace {

std::string fileText(const char* path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<double> number(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

ProcessFigures readProcessFigures() {
    ProcessFigures figures;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double pageSize = static_cast<double>(::sysconf(_SC_PAGESIZE));
    // The command name in parentheses may hold blanks: the fields are counted after its end.
    const std::string stat = fileText("/proc/self/stat");
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && ticks > 0) {
        std::istringstream fields(stat.substr(close + 2));
        std::vector<std::string> parts{std::istream_iterator<std::string>(fields),
                                       std::istream_iterator<std::string>()};
        // After the name: state is field 3; utime 14, stime 15, starttime 22, rss 24.
        const auto field = [&parts](size_t n) -> std::optional<double> {
            return n - 3 < parts.size() ? number(parts[n - 3]) : std::nullopt;
        };
        const auto user = field(14);
        const auto system = field(15);
        if (user && system) {
            figures.cpuSeconds = (*user + *system) / ticks;
        }
        if (const auto rss = field(24); rss && pageSize > 0) {
            figures.residentBytes = *rss * pageSize;
        }
        // The start is counted from boot, whose time is in /proc/stat: read once, it does not
        // change (and /proc/stat is long on a computer with many processors).
        static const std::optional<double> boot = [] {
            const std::string systemStat = fileText("/proc/stat");
            const size_t at = systemStat.find("\nbtime ");
            return at == std::string::npos ? std::nullopt
                                           : number(systemStat.substr(
                                                 at + 7, systemStat.find('\n', at + 7) - (at + 7)));
        }();
        if (const auto start = field(22); boot && start) {
            figures.startTimeSeconds = *boot + *start / ticks;
        }
    }
    return figures;
}

} // namespace kavetra
