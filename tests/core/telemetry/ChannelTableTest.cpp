/*
 * Checks the static channel table, read by index and as a whole: which channels carry a unit and a
 * non-decimal value rule, that each shown channel has a place of its own, and that captions may
 * repeat across panels while a panel has its own caption.
 */
#include "core/telemetry/ChannelTable.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace kavetra {
namespace {

TEST(ChannelTable, UnitLabelsAndValueRules) {
    for (int i = 0; i < channelCount; ++i) {
        const ChannelInfo& channel = ChannelTable::channel(i);
        const bool hasUnit = i == 7 || i == 8 || i == 9 || i == 10 || i == 12 || i == 13 || i == 20;
        EXPECT_EQ(!channel.unit.empty(), hasUnit) << i;
        const ValueRule rule = i == 7    ? ValueRule::Uptime
                               : i == 15 ? ValueRule::Hexadecimal
                                         : ValueRule::Decimal;
        EXPECT_EQ(channel.rule, rule) << i;
    }
}

TEST(ChannelTable, NoTwoChannelsShareAPlace) {
    std::set<std::tuple<Panel, int, int>> places;
    for (const ChannelInfo& channel : ChannelTable::all()) {
        if (channel.panel == Panel::Hidden) {
            continue;
        }
        // insert reports false for a (panel, row offset, left) triple already seen, so two
        // channels placed on one spot fail with the second one's caption.
        EXPECT_TRUE(places.insert({channel.panel, channel.rowOffset, channel.left}).second)
            << channel.caption;
    }
    // Every insertion succeeding and the set ending one short of channelCount means exactly one
    // channel is Hidden, the one the next test checks.
    EXPECT_EQ(places.size(), static_cast<size_t>(channelCount - 1));
}

TEST(ChannelTable, CaptionsRepeatAcrossPanels) {
    int bootCounts = 0;
    for (const ChannelInfo& channel : ChannelTable::all()) {
        bootCounts += channel.caption == "Boot Count" ? 1 : 0;
    }
    EXPECT_EQ(bootCounts, 4);
    EXPECT_EQ(ChannelTable::channel(21).panel, Panel::Hidden);
    EXPECT_EQ(ChannelTable::panelCaption(Panel::Ais1), "AIS 1");
}

} // namespace
} // namespace kavetra
