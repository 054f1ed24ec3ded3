/*
 * Checks the main window's fixed layout against tables of object names, parents, geometries,
 * texts, colours and fonts. The tables cover every channel row, the panels and other named
 * controls, the starting state, the grey the panels are drawn in, and the window's title, size and
 * menus. onScreen is the shared visibility rule: a widget counts as seen only if it lies inside
 * its parent's rectangle and, once mapped into the client area, inside that area too. label and
 * control look widgets up by object name.
 */
#include "support/WindowTestSupport.h"

#include <QAction>
#include <QGroupBox>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

#include <vector>

namespace kavetra {
namespace {

using test::WindowTest;

// Where each channel's row stands: its panel, the row's top and the selector's left edge.
struct RowCase {
    int channel;
    const char* panel;
    int y;
    int x;
};

// Thirty-four rows, one per channel from 0 to 34 except 21. Within a panel the rows step 16 px
// down from y 24. Frame3's channel 7 sits apart at y 184, a gap after the row at 136. Frame7's
// three rows share y 24 and stand 240 px apart at x 8, 248 and 488.
const std::vector<RowCase> rows = {
    {31, "Frame6", 24, 8},   {30, "Frame6", 40, 8},  {29, "Frame6", 56, 8},
    {28, "Frame6", 72, 8},   {26, "Frame6", 88, 8},  {27, "Frame6", 104, 8},
    {14, "Frame4", 24, 8},   {15, "Frame4", 40, 8},  {22, "Frame4", 56, 8},
    {23, "Frame4", 72, 8},   {24, "Frame4", 88, 8},  {25, "Frame4", 104, 8},
    {6, "Frame3", 24, 8},    {20, "Frame3", 40, 8},  {8, "Frame3", 56, 8},
    {9, "Frame3", 72, 8},    {10, "Frame3", 88, 8},  {11, "Frame3", 104, 8},
    {12, "Frame3", 120, 8},  {13, "Frame3", 136, 8}, {7, "Frame3", 184, 8},
    {0, "Frame2", 24, 8},    {1, "Frame2", 40, 8},   {2, "Frame2", 56, 8},
    {3, "Frame2", 72, 8},    {4, "Frame2", 88, 8},   {5, "Frame2", 104, 8},
    {16, "Frame5", 24, 8},   {17, "Frame5", 40, 8},  {18, "Frame5", 56, 8},
    {19, "Frame5", 72, 8},   {32, "Frame7", 24, 8},  {33, "Frame7", 24, 248},
    {34, "Frame7", 24, 488},
};

// Seen by the user: inside its parent and, mapped to the client area, inside that too.
bool onScreen(QWidget* widget, QWidget* client) {
    // The widget's rectangle in client-area coordinates, starting from its own origin.
    const QRect inClient(widget->mapTo(client, QPoint(0, 0)), widget->size());
    // geometry is in parent coordinates, so it is tested against the parent's rectangle. A widget
    // clipped by its panel fails even if it lies within the client area.
    return widget->parentWidget()->rect().contains(widget->geometry()) &&
           client->rect().contains(inClient);
}

class WindowLayout : public WindowTest {};

TEST_F(WindowLayout, EveryChannelRowInItsPanel) {
    // The table must hold 34 rows.
    ASSERT_EQ(rows.size(), 34u); // all but channel 21
    for (const RowCase& row : rows) {
        SCOPED_TRACE("channel " + std::to_string(row.channel));
        QRadioButton* option = selector(row.channel);
        QLineEdit* value = box(row.channel);
        QLabel* unit = label(QStringLiteral("Label1(%1)").arg(row.channel).toLatin1());
        // The selector and the value box share every check. The unit label is checked separately
        // because channel 7's unit is out of sight.
        for (QWidget* widget : {static_cast<QWidget*>(option), static_cast<QWidget*>(value)}) {
            EXPECT_EQ(widget->parentWidget()->objectName(), row.panel);
            EXPECT_TRUE(onScreen(widget, &view()));
        }
        // Channels 3 and 5 have 113 px selectors, every other channel 121 px.
        const int selectorWidth = row.channel == 3 || row.channel == 5 ? 113 : 121;
        EXPECT_EQ(option->geometry(), QRect(row.x, row.y, selectorWidth, 17));
        EXPECT_EQ(option->text().toStdString(), ChannelTable::channel(row.channel).caption);
        EXPECT_EQ(option->font().pointSizeF(), 8.25);
        EXPECT_FALSE(option->font().bold());
        EXPECT_EQ(option->palette().color(QPalette::WindowText), QColor(0, 0, 0));

        const int boxWidth = row.channel == 7 ? 89 : 49;
        // The value box starts 128 px right of the selector, on the same top. For channel 33 at x
        // 248 that puts it at 376, 49 px wide. Only channel 7's box is 89 px wide and
        // right-aligned.
        EXPECT_EQ(value->geometry(), QRect(row.x + 128, row.y, boxWidth, 19));
        EXPECT_EQ(value->alignment() & Qt::AlignHorizontal_Mask,
                  row.channel == 7 ? Qt::AlignRight : Qt::AlignLeft);
        EXPECT_FALSE(value->isReadOnly());
        EXPECT_EQ(value->palette().color(QPalette::Base), QColor(255, 255, 255));
        // Rows in the Frame6 panel draw their value and unit text in grey (192, 192, 192). All
        // other panels use black.
        const bool faint = std::string(row.panel) == "Frame6";
        const QColor text = faint ? QColor(192, 192, 192) : QColor(0, 0, 0);
        EXPECT_EQ(value->palette().color(QPalette::Text), text);

        EXPECT_EQ(unit->text().toStdString(), ChannelTable::channel(row.channel).unit);
        if (row.channel == 7) {
            EXPECT_FALSE(onScreen(unit, &view())); // the uptime's unit is never seen
        } else {
            // The unit sits 184 px right of the selector. For channel 34 at x 488 that gives 672
            // to 705, inside Frame7's 713 px width.
            EXPECT_EQ(unit->geometry(), QRect(row.x + 184, row.y, 33, 17));
            EXPECT_TRUE(onScreen(unit, &view()));
            EXPECT_EQ(unit->palette().color(QPalette::WindowText), text);
        }
    }
}

// Channel 21's selector, box and unit exist, but none of them is on screen.
TEST_F(WindowLayout, TheSecondPvPowerRowExistsOutOfSight) {
    for (QWidget* widget : {static_cast<QWidget*>(selector(21)), static_cast<QWidget*>(box(21)),
                            static_cast<QWidget*>(label("Label1(21)"))}) {
        EXPECT_FALSE(onScreen(widget, &view())) << widget->objectName().toStdString();
    }
    EXPECT_EQ(selector(21)->text(), "PV Power");
}

// A null text skips the text check, while an empty string requires the text to be empty.
struct ControlCase {
    const char* name;
    const char* parent;
    QRect geometry;
    const char* text;
};

TEST_F(WindowLayout, PanelsTopStripClockRowsAndBottomRow) {
    // Six Shape controls step 32 px from x 536 to 696 above Label3. Label4, Label5 and Label8 are
    // the value fields beside the RTC, RX Time and Difference (s) captions. The bottom row shares
    // y 648.
    const ControlCase cases[] = {
        {"Frame6", "Form1", QRect(8, 32, 233, 129), "AIS 1"},
        {"Frame4", "Form1", QRect(8, 168, 233, 129), "AIS 2"},
        {"Frame3", "Form1", QRect(248, 32, 233, 265), "EPS"},
        {"Frame2", "Form1", QRect(488, 64, 233, 129), "COM"},
        {"Frame5", "Form1", QRect(488, 200, 233, 97), "ADCS1"},
        {"Frame7", "Form1", QRect(8, 304, 713, 49), "ADCS2"},
        {"Frame1", "Form1", QRect(8, 360, 713, 281), ""},
        {"MSChart1", "Frame1", QRect(8, 16, 697, 257), nullptr},
        {"Check1", "Frame1", QRect(680, 256, 25, 17), "B"},
        {"Check5", "Form1", QRect(8, 8, 81, 17), "TCP client"},
        {"Shape10", "Form1", QRect(104, 12, 17, 9), nullptr},
        {"Label2", "Form1", QRect(128, 8, 241, 17), ""},
        {"Shape1", "Form1", QRect(536, 16, 17, 9), nullptr},
        {"Shape2", "Form1", QRect(568, 16, 17, 9), nullptr},
        {"Shape3", "Form1", QRect(600, 16, 17, 9), nullptr},
        {"Shape4", "Form1", QRect(632, 16, 17, 9), nullptr},
        {"Shape5", "Form1", QRect(664, 16, 17, 9), nullptr},
        {"Shape6", "Form1", QRect(696, 16, 17, 9), nullptr},
        {"Label3", "Form1", QRect(536, 32, 185, 17), "EPS  COM  ADCS1 ADCS2 AIS1 AIS2"},
        {"Label6", "Frame3", QRect(24, 208, 33, 17), "RTC"},
        {"Label4", "Frame3", QRect(88, 208, 137, 17), ""},
        {"Label7", "Frame3", QRect(24, 224, 49, 17), "RX Time"},
        {"Label5", "Frame3", QRect(80, 224, 145, 17), ""},
        {"Label9", "Frame3", QRect(24, 240, 73, 17), "Difference (s)"},
        {"Label8", "Frame3", QRect(152, 240, 73, 17), ""},
        {"Command1", "Form1", QRect(8, 648, 33, 21), "S"},
        {"Text4", "Form1", QRect(48, 648, 513, 19), ""},
        {"Text2", "Form1", QRect(560, 648, 65, 19), ""},
        {"HScroll1", "Form1", QRect(632, 648, 89, 25), nullptr},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* widget = control(QLatin1String(c.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), c.parent);
        EXPECT_EQ(widget->geometry(), c.geometry);
        EXPECT_TRUE(onScreen(widget, &view()));
        if (c.text != nullptr) {
            // Group boxes show their caption as title, so that property is compared for them and
            // text for everything else.
            const char* property = widget->inherits("QGroupBox") ? "title" : "text";
            EXPECT_EQ(widget->property(property).toString(), QString::fromUtf8(c.text));
        }
    }
}

TEST_F(WindowLayout, ColoursFontsAndAlignment) {
    // The window background is the light grey (240, 240, 240) that the status box and the drawn
    // panels are also checked against.
    EXPECT_EQ(view().palette().color(QPalette::Window), QColor(240, 240, 240));
    for (int k = 1; k <= 6; ++k) {
        // All six lamps start grey, and so does Shape10.
        EXPECT_EQ(lamp(k), QColor(192, 192, 192));
    }
    EXPECT_EQ(control<Lamp>("Shape10")->colour(), QColor(192, 192, 192));
    for (const char* grey : {"Label2", "Label3"}) {
        EXPECT_EQ(label(grey)->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    }
    auto* status = control<QLineEdit>("Text4");
    EXPECT_TRUE(status->isReadOnly());
    EXPECT_FALSE(status->hasFrame());
    // The status box's base matches the window grey, and it has no frame.
    EXPECT_EQ(status->palette().color(QPalette::Base), QColor(240, 240, 240));
    EXPECT_EQ(status->palette().color(QPalette::Text), QColor(128, 128, 128));
    auto* counterBox = control<QLineEdit>("Text2");
    EXPECT_TRUE(counterBox->isReadOnly());
    EXPECT_FALSE(counterBox->hasFrame());
    // The counter box is read-only and right-aligned.
    EXPECT_EQ(counterBox->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

    struct FontCase {
        const char* name;
        double points;
        bool bold;
    };
    // Only the Frame3 panel, the chart frame and the RTC and RX Time value fields are bold. Frame1
    // is the only one at 9.75 points.
    for (const FontCase& c : {FontCase{"Frame3", 8.25, true}, FontCase{"Frame1", 9.75, true},
                              FontCase{"Label4", 8.25, true}, FontCase{"Label5", 8.25, true},
                              FontCase{"Label8", 8.25, false}, FontCase{"Label3", 8.25, false},
                              FontCase{"Text5", 8.25, false}, FontCase{"Text4", 8.25, false}}) {
        QWidget* widget = control(QLatin1String(c.name));
        EXPECT_EQ(widget->font().pointSizeF(), c.points) << c.name;
        EXPECT_EQ(widget->font().bold(), c.bold) << c.name;
    }
    EXPECT_TRUE(QFontInfo(control("Text5")->font()).fixedPitch());
    // The three value fields beside the RTC, RX Time and Difference (s) captions are
    // right-aligned.
    for (const char* right : {"Label4", "Label5", "Label8"}) {
        EXPECT_EQ(label(right)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight) << right;
    }
}

TEST_F(WindowLayout, StartsWithSelectorZeroBarsAndAnEmptyView) {
    for (int channel = 0; channel < channelCount; ++channel) {
        // Only selector 0 starts checked, and every value box starts empty.
        EXPECT_EQ(selector(channel)->isChecked(), channel == 0) << channel;
        EXPECT_EQ(box(channel)->text(), "") << channel;
    }
    // The style box Check1, captioned "B", starts checked, and the "TCP client" box Check5 starts
    // unchecked.
    EXPECT_TRUE(control<QCheckBox>("Check1")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("Check5")->isChecked());
    EXPECT_EQ(frameCaption(), "");
    auto* navigator = control<QScrollBar>("HScroll1");
    // The navigator starts at 1 and moves one record per step and per page.
    EXPECT_EQ(navigator->minimum(), 1);
    EXPECT_EQ(navigator->value(), 1);
    EXPECT_EQ(navigator->singleStep(), 1);
    EXPECT_EQ(navigator->pageStep(), 1);
    EXPECT_EQ(counter(), "");
    EXPECT_EQ(control<HistoryChart>("MSChart1")->toolTip(), "graphical value");
}

TEST_F(WindowLayout, PanelsAndTheChartFrameAreDrawnInTheWindowsGreyAndTheStyleBoxReadsB) {
    window().show();
    const QImage picture = view().grab().toImage();
    struct Spot {
        const char* where;
        QPoint point;
    };
    // Every spot must show the window grey (240, 240, 240). Inside AIS 1, (228, 120) maps to (220,
    // 88) in Frame6, right of the boxes, which end at x 185. Inside the chart frame, (13, 460)
    // maps to (5, 100) in Frame1, left of the chart at x 8.
    const Spot spots[] = {
        {"window", QPoint(400, 12)},
        {"inside EPS, below its rows", QPoint(308, 197)},
        {"inside AIS 1, right of its boxes", QPoint(228, 120)},
        {"inside the chart frame, left of the chart", QPoint(13, 460)},
    };
    for (const Spot& spot : spots) {
        EXPECT_EQ(picture.pixelColor(spot.point), QColor(240, 240, 240)) << spot.where;
    }
    // The caption fits beside its box: "B", not a clipped "E".
    QCheckBox* styleBox = view().styleBox();
    QStyle* style = styleBox->style();
    // The indicator, the gap after it and the width of "B" must all fit within the box's width.
    // Otherwise the caption is clipped.
    const int needed = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, styleBox) +
                       style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, styleBox) +
                       styleBox->fontMetrics().horizontalAdvance("B");
    EXPECT_LE(needed, styleBox->width());
}

TEST_F(WindowLayout, FixedClientAreaTitleAndMenus) {
    window().show();
    EXPECT_EQ(window().windowTitle(), "KAVETRA Telemetry Decoder");
    // The client area is fixed at 727 × 679, and equal minimum and maximum sizes keep the window
    // from being resized.
    EXPECT_EQ(view().size(), QSize(727, 679));
    EXPECT_EQ(window().minimumSize(), window().maximumSize());
    // The client area starts on the first pixel below the menu bar.
    EXPECT_EQ(view().geometry().top(), window().menuBar()->geometry().bottom() + 1);
    EXPECT_FALSE(window().windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window().windowFlags() & Qt::WindowMinimizeButtonHint);

    struct MenuCase {
        const char* menu;
        const char* title;
        std::vector<std::pair<const char*, const char*>> items;
    };
    // The two menus and their items, in the order they must appear.
    const MenuCase menus[] = {
        {"MnuFile",
         "File",
         {{"MnuOpenKISSFile", "Open KISS File"},
          {"MenuFileOpen", "Open Text File"},
          {"MnuOpenServerLog", "Open SatNOGS CSV"},
          {"MnuOpenRecentMenu", "Open Recent"},
          {"MenuFileExit", "Exit"}}},
        {"MnuSettings",
         "TLM File",
         {{"WriteCSVFile", "Write CSV File"}, {"WriteTLMFile", "Write TLM File"}}},
    };
    const QList<QAction*> bar = window().menuBar()->actions();
    // The bar holds exactly three entries: the two menus and Info.
    ASSERT_EQ(bar.size(), 3);
    for (size_t m = 0; m < 2; ++m) {
        auto* menu = window().findChild<QMenu*>(QLatin1String(menus[m].menu));
        ASSERT_NE(menu, nullptr);
        // Each menu must sit at its own position on the bar, File first.
        EXPECT_EQ(bar[static_cast<qsizetype>(m)]->menu(), menu);
        EXPECT_EQ(menu->title(), menus[m].title);
        const QList<QAction*> items = menu->actions();
        ASSERT_EQ(items.size(), static_cast<qsizetype>(menus[m].items.size()));
        for (qsizetype i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->objectName(), menus[m].items[static_cast<size_t>(i)].first);
            EXPECT_EQ(items[i]->text(), menus[m].items[static_cast<size_t>(i)].second);
        }
    }
    // "Info" is a top-level entry that is itself the command.
    EXPECT_EQ(bar[2]->objectName(), "MnuInfo");
    EXPECT_EQ(bar[2]->text(), "Info");
    // Info has no menu of its own.
    EXPECT_EQ(bar[2]->menu(), nullptr);
}

} // namespace
} // namespace kavetra
