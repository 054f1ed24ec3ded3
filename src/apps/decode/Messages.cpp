#include "apps/decode/Messages.h"

#include <cstdio>
#include <cstring>

namespace kavetra::cli {

namespace {

void say(std::string_view text) {
    std::string line;
    line.reserve(programName.size() + 2 + text.size() + 1);
    line.append(programName).append(": ").append(text).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace

void Messages::error(std::string_view text) const {
    say(text);
}

void Messages::fileError(std::string_view file, std::string_view reason) const {
    std::string text(file);
    text.append(": ").append(reason);
    say(text);
}

void Messages::warning(std::string_view text) const {
    if (!m_quiet) {
        say(std::string("warning: ").append(text));
    }
}

void Messages::note(std::string_view text) const {
    if (!m_quiet) {
        say(text);
    }
}

std::string oneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    size_t start = 0;
    while (true) {
        const size_t end = text.find("\r\n", start);
        std::string_view part =
            text.substr(start, end == std::string_view::npos ? end : end - start);
        while (!part.empty() && part.back() == ' ') {
            part.remove_suffix(1);
        }
        if (!line.empty() && !part.empty()) {
            line.append(line.back() == ':' ? " " : ": ");
        }
        line.append(part);
        if (end == std::string_view::npos) {
            return line;
        }
        start = end + 2;
    }
}

std::string systemReason(int errorNumber) {
    return std::strerror(errorNumber);
}

} // namespace kavetra::cli
