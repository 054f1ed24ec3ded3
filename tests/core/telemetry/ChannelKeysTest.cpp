/*
 * Checks that every channel key is unique and uses only lower-case letters, digits and
 * underscores. Each key must equal the panel caption with its blanks removed, an underscore, then
 * the channel caption, both folded by a local snake-case helper. Hidden channels are named under
 * the EPS panel, and channel 21 takes a "_2" suffix.
 */
#include "core/telemetry/ChannelKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace kavetra {
namespace {

// Lowers ASCII capitals, keeps lower-case letters and digits, and turns each run of other
// characters into one underscore. A leading run is dropped and trailing underscores are stripped,
// so "3.3 Voltage" gives "3_3_voltage".
std::string snake(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out.push_back(c);
        } else if (c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if (!out.empty() && out.back() != '_') {
            out.push_back('_');
        }
    }
    while (!out.empty() && out.back() == '_') {
        out.pop_back();
    }
    return out;
}

TEST(ChannelKeys, UniqueSnakeCaseAndNamedAfterPanelAndCaption) {
    std::set<std::string_view> seen;
    for (int i = 0; i < channelCount; ++i) {
        const std::string_view key = channelKey(i);
        EXPECT_TRUE(seen.insert(key).second) << key;
        for (const char c : key) {
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << key;
        }
        // The panel's name without blanks, then the caption, in lower case with every run of
        // other characters as one "_".
        const ChannelInfo& info = ChannelTable::channel(i);
        // A hidden channel borrows the EPS panel's caption.
        const Panel panel = info.panel == Panel::Hidden ? Panel::Eps : info.panel;
        std::string panelName(ChannelTable::panelCaption(panel));
        // Blanks are removed before snake casing, so a two-word panel caption joins into one word
        // instead of taking an underscore.
        std::erase(panelName, ' ');
        std::string expected = snake(panelName) + "_" + snake(info.caption);
        if (i == 21) {
            expected += "_2"; // the second PV power, outside every panel
        }
        EXPECT_EQ(key, expected) << i;
    }
    EXPECT_EQ(channelKey(0), "com_boot_count");
    EXPECT_EQ(channelKey(6), "eps_boot_count");
    EXPECT_EQ(channelKey(20), "eps_3_3_voltage");
}

} // namespace
} // namespace kavetra
