/*
 * Checks fitStatusText with the default font's metrics. A text that fits comes back whole. A
 * longer one keeps its leading words and its tail, loses part of the middle to an ellipsis, and
 * stays within the given width.
 */
#include "ui/StatusLineText.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>

namespace kavetra {
namespace {

TEST(StatusLineText, TheLeadStaysAndALongPathIsShortenedInTheMiddle) {
    const QFontMetrics metrics{QFont()};
    // Eight repeated folders make the path far wider than the 400 px the path cases allow.
    const QString path =
        "/home/op/" + QString("very-long-folder/").repeated(8) + "2020-12-18_kavetra.kss";
    const QString ellipsis(QChar(0x2026));
    // Each case gives the full text, the width, the expected start and end of the result, and
    // whether an ellipsis must appear. The store-notice case allows exactly the notice's own width
    // plus 150 px, so the whole lead fits and the shortened path gets the rest.
    const struct {
        const char* name;
        QString text;
        int width;
        QString starts;
        QString ends;
        bool shortened;
    } cases[] = {
        {"fits", "95 bytes has been added to /tmp/a.kss", 2000, "95 bytes", "/tmp/a.kss", false},
        {"a long path", "95 bytes has been added to " + path, 400, "95 bytes has been added to /",
         "kavetra.kss", true},
        {"the store's notice leads",
         "Store full (10000 records): beacon logged, not stored - 95 bytes has been added to " +
             path,
         metrics.horizontalAdvance("Store full (10000 records): beacon logged, not stored - 95 "
                                   "bytes has been added to ") +
             150,
         "Store full (10000 records): beacon logged, not stored - 95 bytes has been added to ",
         ".kss", true},
        {"the reason at the end stays", "3 beacons wait for the log: " + path + " (No space left)",
         400, "3 beacons wait for the log: /", "(No space left)", true},
        {"no room for the path: cut at the end", "A long lead without any path at all " + path, 60,
         "A", ellipsis, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = fitStatusText(c.text, metrics, c.width);
        EXPECT_TRUE(shown.startsWith(c.starts)) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(c.ends)) << shown.toStdString();
        EXPECT_EQ(shown.contains(ellipsis), c.shortened) << shown.toStdString();
        // When shortened, the result must fit the width. Otherwise int(!shortened) is 1, and the
        // bound becomes the larger of the width and the full text's own width.
        EXPECT_LE(metrics.horizontalAdvance(shown),
                  std::max(c.width, metrics.horizontalAdvance(c.text) * int(!c.shortened)));
    }
}

} // namespace
} // namespace kavetra
