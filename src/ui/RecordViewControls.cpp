/*
 * Builds every widget of the client area on `view` and records each in a field of this struct,
 * which RecordView then drives. The constructor's build steps run in a fixed order. The panel
 * style comes first because the panels, the chart frame and the style box all use it. The panels
 * come before the channel rows and clock rows, which are placed inside them. Keyboard order and
 * the record-key filter are not set here: setKeyboardOrder must be called once all controls exist,
 * since it walks the whole tree of children.
 */
#include "ui/RecordViewControls.h"

#include "ui/Fonts.h"
#include "ui/HistoryChart.h"
#include "ui/Lamp.h"
#include "ui/PanelStyle.h"
#include "ui/WindowLayout.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>
#include <vector>

namespace kavetra {

namespace {

// A shorter name for the point size that every control without a font of its own gets.
constexpr double textPoints = RecordViewControls::textPoints;

// Object names such as "Option1(7)" for channel 7, which follow the name-with-index form.
QString indexed(const char* name, int index) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

// Every control placed this way gets the plain sans-serif font first; callers that want bold or
// another family set it again afterwards.
template <typename Widget>
Widget* place(Widget* widget, const char* objectName, const QRect& geometry) {
    widget->setObjectName(QLatin1String(objectName));
    widget->setGeometry(geometry);
    widget->setFont(fonts::sansSerif(textPoints));
    return widget;
}

// A text box without border that blends with the window (status line, counter).
QLineEdit* flatBox(QWidget* parent, const char* objectName, const QRect& geometry) {
    auto* box = place(new QLineEdit(parent), objectName, geometry);
    box->setReadOnly(true);
    box->setFrame(false);
    // Without focus it also drops out of Tab order, so the keyboard never lands on the status line
    // or the counter.
    box->setFocusPolicy(Qt::NoFocus);
    box->setTextMargins(0, 0, 0, 0);
    setPaletteColour(box, QPalette::Base, colours::window);
    return box;
}

// The text defaults to empty, for labels whose value is filled in later.
QLabel* label(QWidget* parent, const char* objectName, const QRect& geometry,
              const QString& text = {}) {
    auto* result = place(new QLabel(text, parent), objectName, geometry);
    result->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return result;
}

} // namespace

QString latin1Text(std::string_view text) {
    // Built from the view's data and size, so the text needs no terminating null.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void setPaletteColour(QWidget* widget, QPalette::ColorRole role, Rgb colour) {
    // A copy of the widget's current palette is changed in one role only, so every other role the
    // widget already had stays as it was.
    QPalette palette = widget->palette();
    palette.setColor(role, toQColor(colour));
    widget->setPalette(palette);
}

RecordViewControls::RecordViewControls(QWidget* view) : view(view) {
    // Parented to the view, so the view's destruction deletes it along with the controls that use
    // it.
    panelStyle = new PanelStyle();
    panelStyle->setParent(view);
    buildTopStrip();
    buildPanels();
    buildChannelRows();
    buildChartFrame();
    buildBottomRow();
    buildWorkingControls();
}

void RecordViewControls::buildTopStrip() {
    tcpSwitch =
        place(new QCheckBox(QStringLiteral("TCP client"), view), "Check5", layout::tcpSwitch);
    connectionLamp = place(new Lamp(view), "Shape10", layout::connectionLamp);
    connectionStatus = label(view, "Label2", layout::connectionStatus);
    setPaletteColour(connectionStatus, QPalette::WindowText, colours::greyText);
    // The subsystem lamps are named from Shape1 upwards, one per index k, placed by
    // layout::subsystemLamp(k).
    for (int k = 0; k < lampCount; ++k) {
        const QByteArray name = "Shape" + QByteArray::number(k + 1);
        lamps[static_cast<size_t>(k)] =
            place(new Lamp(view), name.constData(), layout::subsystemLamp(k));
    }
    QLabel* legend = label(view, "Label3", layout::lampLegend,
                           QStringLiteral("EPS  COM  ADCS1 ADCS2 AIS1 AIS2"));
    QFont legendFont = fonts::arial(textPoints);
    // Arial's metric twins come out two pixels wider than the legend's room.
    legendFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.1);
    legend->setFont(legendFont);
    setPaletteColour(legend, QPalette::WindowText, colours::greyText);
}

void RecordViewControls::buildPanels() {
    for (size_t k = 0; k < layout::panels.size(); ++k) {
        const layout::PanelPlace& panel = layout::panels[k];
        // The caption text comes from the channel table, not from the layout.
        auto* box = new QGroupBox(latin1Text(ChannelTable::panelCaption(panel.panel)), view);
        box->setObjectName(QLatin1String(panel.objectName));
        box->setGeometry(panel.geometry);
        // Bold is the caption's alone: every control inside sets its own font.
        box->setFont(fonts::sansSerif(textPoints, true));
        box->setStyle(panelStyle);
        panels[k] = box;
    }
}

void RecordViewControls::buildChannelRows() {
    selectorGroup = new QButtonGroup(view);
    // One selector, one value box and one unit label per channel, put in the panel box that
    // matches the channel's panel. A channel whose panel has no entry in layout::panels stays
    // directly on the view.
    for (int channel = 0; channel < channelCount; ++channel) {
        const ChannelInfo& info = ChannelTable::channel(channel);
        QWidget* parent = view;
        for (size_t k = 0; k < layout::panels.size(); ++k) {
            if (layout::panels[k].panel == info.panel) {
                parent = panels[k];
            }
        }
        const layout::ChannelRowPlace row = layout::channelRow(channel);
        const auto index = static_cast<size_t>(channel);

        auto* selector = new QRadioButton(latin1Text(info.caption), parent);
        selector->setObjectName(indexed("Option1", channel));
        selector->setGeometry(row.selector);
        selector->setFont(fonts::sansSerif(textPoints));
        // The hidden row stays out of the group, so that arrow keys never move onto it.
        if (info.panel != Panel::Hidden) {
            // The button's id is the channel number, so the group reports a clicked selector as
            // its channel.
            selectorGroup->addButton(selector, channel);
        }
        selectors[index] = selector;

        auto* box = new QLineEdit(parent);
        box->setObjectName(indexed("Text1", channel));
        box->setGeometry(row.valueBox);
        box->setFont(fonts::sansSerif(textPoints));
        // Only the uptime channel's value is right-aligned; every other value box is aligned left.
        box->setAlignment(channel == uptimeChannel ? Qt::AlignRight | Qt::AlignVCenter
                                                   : Qt::AlignLeft | Qt::AlignVCenter);
        box->setTextMargins(0, 0, 0, 0);
        // Files dropped on a box go to the window, which reads them.
        box->setAcceptDrops(false);
        setPaletteColour(box, QPalette::Base, colours::valueBox);
        // Black text is set here for every box; the Ais1 rows below override it. This colour must
        // therefore come first.
        setPaletteColour(box, QPalette::Text, Rgb{0, 0, 0});
        valueBoxes[index] = box;

        auto* unit = new QLabel(latin1Text(info.unit), parent);
        unit->setObjectName(indexed("Label1", channel));
        unit->setGeometry(row.unitLabel);
        unit->setFont(fonts::sansSerif(textPoints));
        unit->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        unitLabels[index] = unit;

        if (info.panel == Panel::Ais1) {
            setPaletteColour(box, QPalette::Text, colours::unusedChannelText);
            setPaletteColour(unit, QPalette::WindowText, colours::unusedChannelText);
        }
    }
    // Needs buildPanels to have run; the third panel box receives the clock rows.
    buildClockRows(panels[2]);
}

void RecordViewControls::buildClockRows(QWidget* eps) {
    // The three captions are not kept in fields, since nothing changes them after this.
    label(eps, "Label6", layout::rtcCaption, QStringLiteral("RTC"));
    label(eps, "Label7", layout::rxCaption, QStringLiteral("RX Time"));
    label(eps, "Label9", layout::differenceCaption, QStringLiteral("Difference (s)"));
    rtcLabel = label(eps, "Label4", layout::rtcLabel);
    rxLabel = label(eps, "Label5", layout::rxLabel);
    differenceLabel = label(eps, "Label8", layout::differenceLabel);
    // Only the RTC and RX values are bold; the difference value keeps the plain font that place
    // gave it.
    for (QLabel* value : {rtcLabel, rxLabel}) {
        value->setFont(fonts::sansSerif(textPoints, true));
    }
    for (QLabel* value : {rtcLabel, rxLabel, differenceLabel}) {
        value->setAlignment(Qt::AlignRight | Qt::AlignTop);
    }
}

void RecordViewControls::buildChartFrame() {
    chartFrame = new QGroupBox(view);
    chartFrame->setObjectName(QStringLiteral("Frame1"));
    chartFrame->setGeometry(layout::chartFrame);
    // The frame's caption uses a bold 9.75-point font rather than textPoints.
    chartFrame->setFont(fonts::sansSerif(9.75, true));
    chartFrame->setStyle(panelStyle);
    chart = place(new HistoryChart(chartFrame), "MSChart1", layout::chart);
    chart->setToolTip(QStringLiteral("graphical value"));
    styleBox = place(new QCheckBox(QStringLiteral("B"), chartFrame), "Check1", layout::styleBox);
    // The style box starts checked.
    styleBox->setChecked(true);
    styleBox->setStyle(panelStyle);
    // Raised to the top of its siblings, so that it stays visible above the chart wherever their
    // places overlap.
    styleBox->raise();
}

void RecordViewControls::buildBottomRow() {
    screenshotButton =
        place(new QPushButton(QStringLiteral("S"), view), "Command1", layout::screenshotButton);
    statusLine = flatBox(view, "Text4", layout::statusLine);
    setPaletteColour(statusLine, QPalette::Text, colours::greyText);
    counter = flatBox(view, "Text2", layout::counter);
    counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The counter's text takes the default palette's window-text colour, so it reads like a label
    // rather than the grey of the status line. The counter has already been assigned above, which
    // the lambda relies on.
    counter->setPalette([this] {
        QPalette palette = counter->palette();
        palette.setColor(QPalette::Text, QPalette().color(QPalette::WindowText));
        return palette;
    }());

    navigator = place(new QScrollBar(Qt::Horizontal, view), "HScroll1", layout::navigator);
}

void RecordViewControls::buildWorkingControls() {
    // The diagnostic log's traditional place; its text is kept by the program state.
    diagnosticText = place(new QPlainTextEdit(view), "Text5", layout::diagnosticText);
    diagnosticText->setFont(fonts::courier(textPoints));
    diagnosticText->setReadOnly(true);
    importList = place(new QListWidget(view), "List3", layout::importList);
    importList->setSortingEnabled(true);
    // Sized to the view as it is at construction, and hidden until used.
    screenshotPicture = place(new QLabel(view), "Picture2", QRect(QPoint(0, 0), view->size()));
    screenshotPicture->setVisible(false);
}

void RecordViewControls::setKeyboardOrder(QObject* recordKeys) const {
    // Tab follows the panels as they are seen, row by row; the rows of channel 21 and the
    // working controls lie outside the window and are never reached from the keyboard.
    std::vector<QWidget*> order = {tcpSwitch};
    // For each panel in layout order, its channels are sorted by row offset and then by left edge.
    // For example, two channels on the same row at left edges 10 and 120 are visited in that
    // order, and each channel's selector comes before its value box.
    for (const layout::PanelPlace& panel : layout::panels) {
        std::vector<int> rows;
        for (int channel = 0; channel < channelCount; ++channel) {
            if (ChannelTable::channel(channel).panel == panel.panel) {
                rows.push_back(channel);
            }
        }
        std::sort(rows.begin(), rows.end(), [](int a, int b) {
            const ChannelInfo& x = ChannelTable::channel(a);
            const ChannelInfo& y = ChannelTable::channel(b);
            return std::pair(x.rowOffset, x.left) < std::pair(y.rowOffset, y.left);
        });
        for (int channel : rows) {
            order.push_back(selectors[static_cast<size_t>(channel)]);
            order.push_back(valueBoxes[static_cast<size_t>(channel)]);
        }
    }
    // After the panels, Tab goes to the style box, the screenshot button and then the navigator.
    order.insert(order.end(), {styleBox, screenshotButton, navigator});
    // Chains each control to the next one in the list. The tcpSwitch comes first.
    for (size_t k = 1; k < order.size(); ++k) {
        QWidget::setTabOrder(order[k - 1], order[k]);
    }
    // Hidden-panel rows lose focus altogether, so neither a click nor Tab can reach them.
    for (int channel = 0; channel < channelCount; ++channel) {
        if (ChannelTable::channel(channel).panel == Panel::Hidden) {
            selectors[static_cast<size_t>(channel)]->setFocusPolicy(Qt::NoFocus);
            valueBoxes[static_cast<size_t>(channel)]->setFocusPolicy(Qt::NoFocus);
        }
    }
    for (QWidget* working : std::initializer_list<QWidget*>{diagnosticText, importList}) {
        working->setFocusPolicy(Qt::NoFocus);
    }
    // The record keys work wherever the focus is, except in a value box, where they edit.
    view->installEventFilter(recordKeys);
    // findChildren searches recursively, so controls inside the panels and the chart frame get the
    // filter as well.
    for (QWidget* child : view->findChildren<QWidget*>()) {
        // Not in the chart's context menu either: there the keys choose its items.
        if (!child->isWindow() &&
            std::find(valueBoxes.begin(), valueBoxes.end(), child) == valueBoxes.end()) {
            child->installEventFilter(recordKeys);
        }
    }
}

} // namespace kavetra
