#include "ui/RecordView.h"

#include "core/telemetry/Conversions.h"
#include "core/view/ChartPlan.h"
#include "core/view/RecordViewRules.h"
#include "ui/ChartMemory.h"
#include "ui/Fonts.h"
#include "ui/HistoryChart.h"
#include "ui/KeyPressNote.h"
#include "ui/Lamp.h"
#include "ui/PanelStyle.h"
#include "ui/RecordNavigator.h"
#include "ui/WindowLayout.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <chrono>

namespace kavetra {

namespace {

constexpr double textPoints = 8.25;
constexpr int lastChannel = channelCount - 1;

QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string bytesOf(const QString& text) {
    return text.toLatin1().toStdString();
}

QString indexed(const char* name, int index) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

void setColour(QWidget* widget, QPalette::ColorRole role, Rgb colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, toQColor(colour));
    widget->setPalette(palette);
}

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
    box->setFocusPolicy(Qt::NoFocus);
    box->setTextMargins(0, 0, 0, 0);
    setColour(box, QPalette::Base, colours::window);
    return box;
}

QLabel* label(QWidget* parent, const char* objectName, const QRect& geometry,
              const QString& text = {}) {
    auto* result = place(new QLabel(text, parent), objectName, geometry);
    result->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return result;
}

} // namespace

RecordView::RecordView(ProgramState& state, KeyPressNote& keyPressNote, QWidget* parent)
    : QWidget(parent), m_state(state), m_keyPressNote(keyPressNote),
      m_liveThrottle(std::chrono::milliseconds(liveUpdateMilliseconds),
                     [this] { refreshAfterLiveBeacons(); }) {
    setObjectName(QStringLiteral("Form1"));
    setFixedSize(layout::clientArea);
    setFont(fonts::sansSerif(textPoints));
    setAutoFillBackground(true);
    setColour(this, QPalette::Window, colours::window);
    setColour(this, QPalette::Button, colours::window);

    buildTopStrip();
    buildPanels();
    buildChannelRows();
    buildChartFrame();
    buildBottomRow();
    buildWorkingControls();
    m_selectors[0]->setChecked(true);
    m_navigation = new RecordNavigator(*m_navigator, *m_counter, this);
    connect(m_navigation, &RecordNavigator::changed, this, [this] { navigatorChange(); });
    m_chartMemory = std::make_unique<ChartMemory>(
        m_state, *m_chart, *m_chartFrame, *m_styleBox, [this] { return viewTexts(); },
        [this] { return navigatorMaximum() > 0 ? navigatorPosition() : 0; });
    setKeyboardOrder();

    connect(m_chart, &HistoryChart::recordClicked, this, [this](int n) { moveNavigator(n); });
    m_chart->setRecordDescriber([this](int n) {
        const TelemetryRecord* record = m_state.store.findRecord(n);
        QString text = QStringLiteral("Record %1").arg(n);
        if (record != nullptr && !record->rxTimeText.empty()) {
            text += QStringLiteral(", received ") + latin1(record->rxTimeText);
        }
        return text;
    });
    clearView();
}

void RecordView::setKeyboardOrder() {
    // Tab follows the panels as they are seen, row by row; the rows of channel 21 and the
    // working controls lie outside the window and are never reached from the keyboard.
    std::vector<QWidget*> order = {m_tcpSwitch};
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
            order.push_back(m_selectors[static_cast<size_t>(channel)]);
            order.push_back(m_valueBoxes[static_cast<size_t>(channel)]);
        }
    }
    order.insert(order.end(), {m_styleBox, m_screenshotButton, m_navigator});
    for (size_t k = 1; k < order.size(); ++k) {
        setTabOrder(order[k - 1], order[k]);
    }
    for (int channel = 0; channel < channelCount; ++channel) {
        if (ChannelTable::channel(channel).panel == Panel::Hidden) {
            m_selectors[static_cast<size_t>(channel)]->setFocusPolicy(Qt::NoFocus);
            m_valueBoxes[static_cast<size_t>(channel)]->setFocusPolicy(Qt::NoFocus);
        }
    }
    for (QWidget* working : std::initializer_list<QWidget*>{m_diagnosticText, m_importList}) {
        working->setFocusPolicy(Qt::NoFocus);
    }
    // The record keys work wherever the focus is, except in a value box, where they edit.
    installEventFilter(m_navigation);
    for (QWidget* child : findChildren<QWidget*>()) {
        // Not in the chart's context menu either: there the keys choose its items.
        if (!child->isWindow() &&
            std::find(m_valueBoxes.begin(), m_valueBoxes.end(), child) == m_valueBoxes.end()) {
            child->installEventFilter(m_navigation);
        }
    }
}

RecordView::~RecordView() = default;

bool RecordView::stepRecords(int key) {
    return m_navigation->step(key);
}

QStyle* RecordView::panelStyle() {
    if (m_panelStyle == nullptr) {
        m_panelStyle = new PanelStyle();
        m_panelStyle->setParent(this);
    }
    return m_panelStyle;
}

void RecordView::buildTopStrip() {
    m_tcpSwitch =
        place(new QCheckBox(QStringLiteral("TCP client"), this), "Check5", layout::tcpSwitch);
    m_connectionLamp = place(new Lamp(this), "Shape10", layout::connectionLamp);
    m_connectionStatus = label(this, "Label2", layout::connectionStatus);
    setColour(m_connectionStatus, QPalette::WindowText, colours::greyText);
    for (int k = 0; k < lampCount; ++k) {
        const QByteArray name = "Shape" + QByteArray::number(k + 1);
        m_lamps[static_cast<size_t>(k)] =
            place(new Lamp(this), name.constData(), layout::subsystemLamp(k));
    }
    QLabel* legend = label(this, "Label3", layout::lampLegend,
                           QStringLiteral("EPS  COM  ADCS1 ADCS2 AIS1 AIS2"));
    QFont legendFont = fonts::arial(textPoints);
    // Arial's metric twins come out two pixels wider than the legend's room.
    legendFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.1);
    legend->setFont(legendFont);
    setColour(legend, QPalette::WindowText, colours::greyText);
}

void RecordView::buildPanels() {
    for (size_t k = 0; k < layout::panels.size(); ++k) {
        const layout::PanelPlace& panel = layout::panels[k];
        auto* box = new QGroupBox(latin1(ChannelTable::panelCaption(panel.panel)), this);
        box->setObjectName(QLatin1String(panel.objectName));
        box->setGeometry(panel.geometry);
        // Bold is the caption's alone: every control inside sets its own font.
        box->setFont(fonts::sansSerif(textPoints, true));
        box->setStyle(panelStyle());
        m_panels[k] = box;
    }
}

void RecordView::buildChannelRows() {
    m_selectorGroup = new QButtonGroup(this);
    for (int channel = 0; channel < channelCount; ++channel) {
        const ChannelInfo& info = ChannelTable::channel(channel);
        QWidget* parent = this;
        for (size_t k = 0; k < layout::panels.size(); ++k) {
            if (layout::panels[k].panel == info.panel) {
                parent = m_panels[k];
            }
        }
        const layout::ChannelRowPlace row = layout::channelRow(channel);
        const auto index = static_cast<size_t>(channel);

        auto* selector = new QRadioButton(latin1(info.caption), parent);
        selector->setObjectName(indexed("Option1", channel));
        selector->setGeometry(row.selector);
        selector->setFont(fonts::sansSerif(textPoints));
        // The hidden row stays out of the group, so that arrow keys never move onto it.
        if (info.panel != Panel::Hidden) {
            m_selectorGroup->addButton(selector, channel);
        }
        connect(selector, &QRadioButton::clicked, this,
                [this, channel] { selectChannel(channel); });
        m_selectors[index] = selector;

        auto* box = new QLineEdit(parent);
        box->setObjectName(indexed("Text1", channel));
        box->setGeometry(row.valueBox);
        box->setFont(fonts::sansSerif(textPoints));
        box->setAlignment(channel == uptimeChannel ? Qt::AlignRight | Qt::AlignVCenter
                                                   : Qt::AlignLeft | Qt::AlignVCenter);
        box->setTextMargins(0, 0, 0, 0);
        // Files dropped on a box go to the window, which reads them.
        box->setAcceptDrops(false);
        setColour(box, QPalette::Base, colours::valueBox);
        setColour(box, QPalette::Text, Rgb{0, 0, 0});
        m_valueBoxes[index] = box;

        auto* unit = new QLabel(latin1(info.unit), parent);
        unit->setObjectName(indexed("Label1", channel));
        unit->setGeometry(row.unitLabel);
        unit->setFont(fonts::sansSerif(textPoints));
        unit->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_unitLabels[index] = unit;

        if (info.panel == Panel::Ais1) {
            setColour(box, QPalette::Text, colours::unusedChannelText);
            setColour(unit, QPalette::WindowText, colours::unusedChannelText);
        }
    }
    buildClockRows(m_panels[2]);
}

void RecordView::buildClockRows(QWidget* eps) {
    label(eps, "Label6", layout::rtcCaption, QStringLiteral("RTC"));
    label(eps, "Label7", layout::rxCaption, QStringLiteral("RX Time"));
    label(eps, "Label9", layout::differenceCaption, QStringLiteral("Difference (s)"));
    m_rtcLabel = label(eps, "Label4", layout::rtcLabel);
    m_rxLabel = label(eps, "Label5", layout::rxLabel);
    m_differenceLabel = label(eps, "Label8", layout::differenceLabel);
    for (QLabel* value : {m_rtcLabel, m_rxLabel}) {
        value->setFont(fonts::sansSerif(textPoints, true));
    }
    for (QLabel* value : {m_rtcLabel, m_rxLabel, m_differenceLabel}) {
        value->setAlignment(Qt::AlignRight | Qt::AlignTop);
    }
}

void RecordView::buildChartFrame() {
    m_chartFrame = new QGroupBox(this);
    m_chartFrame->setObjectName(QStringLiteral("Frame1"));
    m_chartFrame->setGeometry(layout::chartFrame);
    m_chartFrame->setFont(fonts::sansSerif(9.75, true));
    m_chartFrame->setStyle(panelStyle());
    m_chart = place(new HistoryChart(m_chartFrame), "MSChart1", layout::chart);
    m_chart->setToolTip(QStringLiteral("graphical value"));
    m_styleBox =
        place(new QCheckBox(QStringLiteral("B"), m_chartFrame), "Check1", layout::styleBox);
    m_styleBox->setChecked(true);
    m_styleBox->setStyle(panelStyle());
    m_styleBox->raise();
    connect(m_styleBox, &QCheckBox::clicked, this,
            [this] { toggleChartStyle(m_state.selectedChannel); });
}

void RecordView::buildBottomRow() {
    m_screenshotButton =
        place(new QPushButton(QStringLiteral("S"), this), "Command1", layout::screenshotButton);
    m_statusLine = flatBox(this, "Text4", layout::statusLine);
    setColour(m_statusLine, QPalette::Text, colours::greyText);
    m_counter = flatBox(this, "Text2", layout::counter);
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_counter->setPalette([this] {
        QPalette palette = m_counter->palette();
        palette.setColor(QPalette::Text, QPalette().color(QPalette::WindowText));
        return palette;
    }());

    m_navigator = place(new QScrollBar(Qt::Horizontal, this), "HScroll1", layout::navigator);
}

void RecordView::buildWorkingControls() {
    // The diagnostic log's traditional place; its text is kept by the program state.
    m_diagnosticText = place(new QPlainTextEdit(this), "Text5", layout::diagnosticText);
    m_diagnosticText->setFont(fonts::courier(textPoints));
    m_diagnosticText->setReadOnly(true);
    m_importList = place(new QListWidget(this), "List3", layout::importList);
    m_importList->setSortingEnabled(true);
    m_screenshotPicture = place(new QLabel(this), "Picture2", QRect(QPoint(0, 0), size()));
    m_screenshotPicture->setVisible(false);
}

void RecordView::resetView() {
    setLamps([] {
        std::array<Rgb, lampCount> grey;
        grey.fill(colours::lampUnknown);
        return grey;
    }());
    // The grey lamps are painted before the rest of the work runs.
    QCoreApplication::processEvents();
    for (int channel = 0; channel < channelCount; ++channel) {
        const ChannelInfo& info = ChannelTable::channel(channel);
        m_selectors[static_cast<size_t>(channel)]->setText(latin1(info.caption));
        m_unitLabels[static_cast<size_t>(channel)]->setText(latin1(info.unit));
    }
}

void RecordView::clearView() {
    m_liveThrottle.clear();
    emptyValueBoxes();
    for (QLabel* value : {m_rtcLabel, m_rxLabel, m_differenceLabel}) {
        value->clear();
    }
    setLamps([] {
        std::array<Rgb, lampCount> grey;
        grey.fill(colours::lampUnknown);
        return grey;
    }());
    m_navigation->reset();
    m_navigation->clearCounter();
    m_chartMemory->clear();
}

void RecordView::showRecord(int n) {
    const TelemetryRecord* record = m_state.store.findRecord(n);
    if (record == nullptr) {
        return;
    }
    for (int channel = 0; channel < channelCount; ++channel) {
        const auto index = static_cast<size_t>(channel);
        // A value without a text (hexadecimal out of range) leaves its own box as it was.
        if (auto text =
                channelValueText(channel, record->channelValues[index], m_decimalSeparator)) {
            m_valueBoxes[index]->setText(latin1(*text));
        }
    }
    m_rtcLabel->setText(latin1(record->rtcText));
    m_rxLabel->setText(latin1(rxLabelText(record->rxTimeText)));
    // Read back from the labels: the difference is that of the two times the user sees.
    if (auto difference =
            clockDifference(bytesOf(m_rtcLabel->text()), bytesOf(m_rxLabel->text()))) {
        m_differenceLabel->setText(QString::number(*difference));
    }
    setLamps(lampColours(record->subsystemFlags, m_state.currentPath));
}

void RecordView::navigatorChange() {
    if (navigatorMaximum() <= 0) {
        // No record to name.
        m_navigation->clearCounter();
        m_chart->setCurrentRecord(0);
        return;
    }
    setCounter(navigatorPosition(), navigatorMaximum());
    showRecord(navigatorPosition());
    m_chart->setCurrentRecord(navigatorPosition());
}

void RecordView::moveNavigator(int n) {
    m_navigation->moveTo(n);
}

void RecordView::selectChannel(int channel) {
    m_state.selectedChannel = channel;
    // The selectors stand in different panels; the view itself keeps at most one checked.
    m_selectorGroup->setExclusive(false);
    for (int other = 0; other < channelCount; ++other) {
        setValueBoxColour(other, other == channel ? colours::selectedValueBox : colours::valueBox);
        if (other != channel) {
            m_selectors[static_cast<size_t>(other)]->setChecked(false);
        }
    }
    m_selectorGroup->setExclusive(true);

    if (m_keyPressNote.takeShiftOrRightPress()) {
        if (channel >= bdotChannels.front() && channel <= bdotChannels.back()) {
            chartBdot(bdotChannels[0], bdotChannels[1], bdotChannels[2]);
        }
        return;
    }
    chartChannel(channel);
}

void RecordView::chartChannel(int channel) {
    m_chartMemory->chartChannel(channel);
}

void RecordView::chartBdot(int a, int b, int c) {
    m_chartMemory->chartBdot(a, b, c);
}

void RecordView::toggleChartStyle(int channel) {
    m_chartMemory->toggleStyle(channel);
}

void RecordView::redrawChart() {
    m_chartMemory->redraw();
}

void RecordView::updateAfterBeaconFile() {
    setNavigatorMaximum(m_state.store.recordCount());
    selectChannel(uniqueMssiChannel);
    checkSelector(uniqueMssiChannel);
    navigatorChange();
}

void RecordView::updateAfterTextDumpFile() {
    setNavigatorMaximum(m_state.store.recordCount());
    // The reader shows record 1: the navigator names it.
    m_navigation->setPositionQuietly(1);
    navigatorChange();
    // Channel 0 alone: what the chart showed before belongs to records no longer loaded.
    m_chartMemory->drawStyle(0, {});
}

void RecordView::updateAfterLiveBeacon() {
    m_liveThrottle.note();
}

void RecordView::refreshAfterLiveBeacons() {
    m_liveThrottle.clear();
    const int count = m_state.store.recordCount();
    if (count == 0) {
        return;
    }
    const bool following = navigatorMaximum() <= 0 || navigatorPosition() >= navigatorMaximum();
    {
        const QSignalBlocker blocker(m_navigator);
        setNavigatorMaximum(count);
        if (following) {
            m_navigation->setPositionQuietly(count);
        }
    }
    navigatorChange();
    redrawChart();
    if (!following) {
        const QString note =
            QStringLiteral("Beacon received as record %1; End shows it").arg(count);
        // After the feed's own line about the log, which comes when this read is done.
        QTimer::singleShot(0, this, [this, note] { setStatusText(note); });
    }
}

void RecordView::setNavigatorMaximum(int maximum) {
    m_navigation->setMaximum(maximum);
}

int RecordView::navigatorMaximum() const {
    return m_navigation->maximum();
}

int RecordView::navigatorPosition() const {
    return m_navigation->position();
}

void RecordView::setCounter(int position, int maximum) {
    m_navigation->setCounter(position, maximum);
}

void RecordView::emptyValueBoxes() {
    for (QLineEdit* box : m_valueBoxes) {
        box->clear();
    }
}

void RecordView::checkSelector(int channel) {
    m_selectors.at(static_cast<size_t>(channel))->setChecked(true);
}

RecordViewTexts RecordView::viewTexts() const {
    RecordViewTexts texts;
    for (size_t index = 0; index < channelCount; ++index) {
        texts.captions[index] = bytesOf(m_selectors[index]->text());
        texts.values[index] = bytesOf(m_valueBoxes[index]->text());
        texts.units[index] = bytesOf(m_unitLabels[index]->text());
    }
    return texts;
}

void RecordView::setStatusText(const QString& text) {
    m_statusLine->setText(text);
    m_statusLine->setCursorPosition(0);
}

QString RecordView::statusText() const {
    return m_statusLine->text();
}

void RecordView::setConnectionStatus(const QString& text) {
    m_connectionStatus->setText(text);
}

void RecordView::setConnectionLampColour(const QColor& colour) {
    m_connectionLamp->setColour(colour);
}

void RecordView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_screenshotPicture->setGeometry(QRect(QPoint(0, 0), size()));
}

void RecordView::setLamps(const std::array<Rgb, lampCount>& lampColours) {
    for (size_t k = 0; k < lampCount; ++k) {
        m_lamps[k]->setColour(toQColor(lampColours[k]));
    }
}

void RecordView::setValueBoxColour(int channel, Rgb colour) {
    setColour(m_valueBoxes.at(static_cast<size_t>(channel)), QPalette::Base, colour);
}

} // namespace kavetra
