/*
 * Decides whether a Host header names this station. The constructor builds a list of lower-case
 * names: localhost, the machine's name, its short name with and without ".local", and the extra
 * names. allows() splits off an optional port, reads a bracketed IPv6 literal or folds a name to
 * lower case and drops a trailing dot, then accepts any IPv4 literal or an exact match against
 * that list.
 */
#include "apps/station/HostCheck.h"

#include <arpa/inet.h>
#include <climits>
#include <unistd.h>

namespace kavetra {

namespace {

// Folds only ASCII letters, so the result does not depend on the locale.
std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

bool isIpAddress(const std::string& text, int family) {
    unsigned char address[16];
    return ::inet_pton(family, text.c_str(), address) == 1;
}

bool isPort(std::string_view text) {
    // One to five digits; the value is not range-checked, so "99999" passes.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

HostCheck::HostCheck(std::string machine, std::vector<std::string> extra) {
    m_names.push_back("localhost");
    // From "Station.lan" the list gets "station.lan", "station" and "station.local". An empty
    // name, as after a failed gethostname, adds none of them.
    if (machine = lowerCase(machine); !machine.empty()) {
        m_names.push_back(machine);
        // The short name's mDNS name: "station" and "station.local".
        const std::string shortName = machine.substr(0, machine.find('.'));
        m_names.push_back(shortName);
        m_names.push_back(shortName + ".local");
    }
    for (const std::string& name : extra) {
        m_names.push_back(lowerCase(name));
    }
}

HostCheck HostCheck::forThisMachine(std::vector<std::string> extra) {
    char name[HOST_NAME_MAX + 1] = {};
    // Zero-filled and one byte short, so the name stays terminated even when it is cut off.
    if (::gethostname(name, sizeof name - 1) != 0) {
        name[0] = '\0';
    }
    return HostCheck(name, std::move(extra));
}

bool HostCheck::allows(std::string_view host) const {
    if (host.empty()) {
        return true;
    }
    std::string name;
    if (host.front() == '[') {
        // "[::1]" or "[::1]:8088": an IPv6 address literal.
        const size_t close = host.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        const std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && !(rest.front() == ':' && isPort(rest.substr(1)))) {
            return false;
        }
        // The part inside the brackets must parse as IPv6, so "[station]" is refused.
        return isIpAddress(std::string(host.substr(1, close - 1)), AF_INET6);
    }
    // The last colon splits off the port: "Station.local:8088" checks "8088" and then matches
    // "station.local".
    const size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
        if (!isPort(host.substr(colon + 1))) {
            return false;
        }
        host = host.substr(0, colon);
    }
    name = lowerCase(host);
    if (!name.empty() && name.back() == '.') {
        name.pop_back(); // "localhost." is the same name, fully qualified
    }
    // Any IPv4 literal is accepted without a list entry.
    if (isIpAddress(name, AF_INET)) {
        return true;
    }
    for (const std::string& known : m_names) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

} // namespace kavetra
