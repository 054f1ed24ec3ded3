#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavetra {

// Which names in a request's Host the station's web server answers to. A page elsewhere on the
// web can make a browser on the LAN ask for one of its own names that it points at the station
// (DNS rebinding) and read the answer: such a request names a host the station does not know,
// and is refused (421). Known: an IP address literal, localhost, the machine's host name and
// its .local name (mDNS), and the names of conf.ini's HTTP_HOSTS, each with any port.
class HostCheck {
public:
    // `machine`: the host name (gethostname); `extra`: HTTP_HOSTS.
    HostCheck(std::string machine, std::vector<std::string> extra);
    // With this machine's host name.
    static HostCheck forThisMachine(std::vector<std::string> extra);

    // `host`: the Host header's value; a request without one is answered (no browser sends
    // such a request).
    bool allows(std::string_view host) const;

private:
    std::vector<std::string> m_names;
};

} // namespace kavetra
