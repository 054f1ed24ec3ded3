/*
 * Checks that parseListenAddress accepts HOST:PORT with ports 1 to 65535 and a bracketed IPv6
 * host, which is stored without its brackets. It must refuse a missing, zero, too large, signed or
 * non-digit port, an unbracketed or unclosed IPv6 address, empty brackets, an empty host and a
 * host with a space.
 */
#include "core/config/ListenAddress.h"

#include <gtest/gtest.h>

namespace kavetra {
namespace {

TEST(ListenAddress, HostAndPort) {
    const struct {
        const char* text;
        const char* host; // nullptr: refused
        int port;
    } cases[] = {
        {"127.0.0.1:8088", "127.0.0.1", 8088},
        {"0.0.0.0:8088", "0.0.0.0", 8088},
        {"[::]:8088", "::", 8088},
        {"[::1]:1", "::1", 1},
        {"localhost:65535", "localhost", 65535},
        {"127.0.0.1:0", nullptr, 0},
        {"127.0.0.1:65536", nullptr, 0},
        {"127.0.0.1:", nullptr, 0},
        {"127.0.0.1", nullptr, 0},
        {":8088", nullptr, 0},
        {"::1:8088", nullptr, 0},
        {"[::1:8088", nullptr, 0},
        {"[]:8088", nullptr, 0},
        {"127.0.0.1:80x", nullptr, 0},
        {"127.0.0.1:+80", nullptr, 0},
        {"host name:80", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const auto& c : cases) {
        const auto address = parseListenAddress(c.text);
        if (c.host == nullptr) {
            EXPECT_FALSE(address.has_value()) << c.text;
            continue;
        }
        // ASSERT so that address is only dereferenced when it holds a value.
        ASSERT_TRUE(address.has_value()) << c.text;
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
    }
}

} // namespace
} // namespace kavetra
