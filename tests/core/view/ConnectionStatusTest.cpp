/*
 * Checks connectionStatusOf, which turns an integer connection code into a status text and an
 * optional lamp colour. Codes 0 to 9 each have a fixed text: grey for closed, green for connected,
 * red for error and yellow for every state between. Any other code gives an empty text and no
 * lamp.
 */
#include "core/view/ConnectionStatus.h"

#include <gtest/gtest.h>

namespace kavetra {
namespace {

TEST(ConnectionStatus, TextAndLampOfEveryCode) {
    const Rgb grey{192, 192, 192};
    const Rgb yellow{255, 255, 0};
    const struct {
        int code;
        std::string_view text;
        Rgb lamp;
    } cases[] = {
        {0, "Closed", grey},
        {1, "Open", yellow},
        {2, "Listening", yellow},
        {3, "Connection pending", yellow},
        {4, "Resolving host", yellow},
        {5, "Host resolved", yellow},
        {6, "Connecting", yellow},
        {7, "Connected", {0, 255, 0}},
        {8, "Peer is closing the connection", yellow},
        {9, "Error", {255, 0, 0}},
    };
    for (const auto& c : cases) {
        const ConnectionStatus status = connectionStatusOf(c.code);
        EXPECT_EQ(status.text, c.text) << c.code;
        // ASSERT ends the test here, so an empty optional is never dereferenced.
        ASSERT_TRUE(status.lamp.has_value()) << c.code;
        EXPECT_EQ(*status.lamp, c.lamp) << c.code;
    }
}

TEST(ConnectionStatus, CodesOutsideTheTableLeaveTheLampAlone) {
    for (int code : {-1, 10, 255}) {
        const ConnectionStatus status = connectionStatusOf(code);
        EXPECT_EQ(status.text, "") << code;
        EXPECT_FALSE(status.lamp.has_value()) << code;
    }
}

} // namespace
} // namespace kavetra
