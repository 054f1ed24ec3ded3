#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavetra {

// One receiver that feeds the station KISS frames: a KISS TCP server (a software modem) or a
// serial port (a hardware TNC in KISS mode).
struct KissSource {
    enum class Kind { Tcp, Serial };
    Kind kind = Kind::Tcp;
    // Tcp: the server's name or address (an IPv6 address without its brackets) and port.
    std::string host;
    int port = 0;
    // Serial: the device's path and its speed (8 data bits, no parity, one stop bit).
    std::string device;
    int baud = 0;
    // How the station names the source in its logs, metrics and pages; the address unless
    // given.
    std::string name;
};

inline constexpr int defaultSerialBaud = 9600;

// What reading one source's text gave: the source, or why it is none (words ready to show).
struct KissSourceRead {
    KissSource source;
    std::string error;
};

// Reads "tcp://HOST:PORT [name=NAME]" or "serial:///dev/PATH[?baud=N] [name=NAME]" (the form of
// conf.ini's KISS_SOURCE and --kiss-source). A name is letters, digits and - _ . : @ / (it
// becomes a metric's label and a JSON text), at most 64 of them.
KissSourceRead parseKissSource(std::string_view text);

// "host:port" (an IPv6 address in brackets) or the device's path: the default name.
std::string kissSourceAddress(const KissSource& source);

// Why the names of these sources cannot stand together (the same name twice), or an empty text.
std::string kissSourceNamesError(const std::vector<KissSource>& sources);

} // namespace kavetra
