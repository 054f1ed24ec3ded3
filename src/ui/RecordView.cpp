/*
 * Shows one telemetry record at a time: channel values, clock texts and subsystem lamps read from
 * m_state.store. A record navigator chooses the record, and ChartMemory keeps a chart of the
 * selected channel. Navigator moves arrive at navigatorChange, which updates the counter, the
 * shown record and the chart's marker. Loads finish with one of the updateAfter calls, which set
 * the navigator's maximum before naming a record. Live beacons are only noted and are handled
 * together later in refreshAfterLiveBeacons.
 */
#include "ui/RecordView.h"

#include "core/telemetry/Conversions.h"
#include "core/view/ChartPlan.h"
#include "core/view/RecordViewRules.h"
#include "ui/ChartMemory.h"
#include "ui/Fonts.h"
#include "ui/HistoryChart.h"
#include "ui/KeyPressNote.h"
#include "ui/Lamp.h"
#include "ui/RecordNavigator.h"
#include "ui/RecordViewControls.h"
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

// The record's bytes as the core reads them back from a control.
std::string bytesOf(const QString& text) {
    return text.toLatin1().toStdString();
}

} // namespace

// The throttle is given the live refresh interval and refreshAfterLiveBeacons as its work; the
// view's size is fixed to the layout's client area.
RecordView::RecordView(ProgramState& state, KeyPressNote& keyPressNote, QWidget* parent)
    : QWidget(parent), m_state(state), m_keyPressNote(keyPressNote),
      m_liveThrottle(std::chrono::milliseconds(liveUpdateMilliseconds),
                     [this] { refreshAfterLiveBeacons(); }) {
    setObjectName(QStringLiteral("Form1"));
    setFixedSize(layout::clientArea);
    setFont(fonts::sansSerif(RecordViewControls::textPoints));
    setAutoFillBackground(true);
    setPaletteColour(this, QPalette::Window, colours::window);
    setPaletteColour(this, QPalette::Button, colours::window);

    m_controls = std::make_unique<RecordViewControls>(this);
    // Each selector's click carries its own channel index, captured by value, into selectChannel.
    for (int channel = 0; channel < channelCount; ++channel) {
        connect(m_controls->selectors[static_cast<size_t>(channel)], &QRadioButton::clicked, this,
                [this, channel] { selectChannel(channel); });
    }
    connect(m_controls->styleBox, &QCheckBox::clicked, this,
            [this] { toggleChartStyle(m_state.selectedChannel); });
    m_controls->selectors[0]->setChecked(true);
    m_navigation = new RecordNavigator(*m_controls->navigator, *m_controls->counter, this);
    connect(m_navigation, &RecordNavigator::changed, this, [this] { navigatorChange(); });
    // ChartMemory reads the view's texts and the current record through these callbacks; the
    // record callback gives 0 while the navigator's maximum is 0.
    m_chartMemory = std::make_unique<ChartMemory>(
        m_state, *m_controls->chart, *m_controls->chartFrame, *m_controls->styleBox,
        [this] { return viewTexts(); },
        [this] { return navigatorMaximum() > 0 ? navigatorPosition() : 0; });
    m_controls->setKeyboardOrder(m_navigation);

    connect(m_controls->chart, &HistoryChart::recordClicked, this,
            [this](int n) { moveNavigator(n); });
    // The chart's hover text: "Record 12, received " followed by the record's receive time, or
    // just "Record 12" when the store lacks the record or it has no receive time.
    m_controls->chart->setRecordDescriber([this](int n) {
        const TelemetryRecord* record = m_state.store.findRecord(n);
        QString text = QStringLiteral("Record %1").arg(n);
        if (record != nullptr && !record->rxTimeText.empty()) {
            text += QStringLiteral(", received ") + latin1Text(record->rxTimeText);
        }
        return text;
    });
    // Starts empty: grey lamps, blank texts, the navigator at 1 of 0 and an empty chart.
    clearView();
}

RecordView::~RecordView() = default;

bool RecordView::stepRecords(int key) {
    return m_navigation->step(key);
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
        m_controls->selectors[static_cast<size_t>(channel)]->setText(latin1Text(info.caption));
        m_controls->unitLabels[static_cast<size_t>(channel)]->setText(latin1Text(info.unit));
    }
}

void RecordView::clearView() {
    m_liveThrottle.clear();
    emptyValueBoxes();
    for (QLabel* value : {m_controls->rtcLabel, m_controls->rxLabel, m_controls->differenceLabel}) {
        value->clear();
    }
    setLamps([] {
        std::array<Rgb, lampCount> grey;
        grey.fill(colours::lampUnknown);
        return grey;
    }());
    // reset blocks the bar's signals, so clearing shows no record; the counter is emptied
    // separately because reset leaves it as it was.
    m_navigation->reset();
    m_navigation->clearCounter();
    m_chartMemory->clear();
}

void RecordView::showRecord(int n) {
    const TelemetryRecord* record = m_state.store.findRecord(n);
    // An unknown record number changes nothing and leaves the previous record's texts on screen.
    if (record == nullptr) {
        return;
    }
    for (int channel = 0; channel < channelCount; ++channel) {
        const auto index = static_cast<size_t>(channel);
        // A value without a text (hexadecimal out of range) leaves its own box as it was.
        if (auto text =
                channelValueText(channel, record->channelValues[index], m_decimalSeparator)) {
            m_controls->valueBoxes[index]->setText(latin1Text(*text));
        }
    }
    m_controls->rtcLabel->setText(latin1Text(record->rtcText));
    m_controls->rxLabel->setText(latin1Text(rxLabelText(record->rxTimeText)));
    // Read back from the labels: the difference is that of the two times the user sees.
    if (auto difference = clockDifference(bytesOf(m_controls->rtcLabel->text()),
                                          bytesOf(m_controls->rxLabel->text()))) {
        m_controls->differenceLabel->setText(QString::number(*difference));
    }
    // Lamp colours depend on both the record's subsystem flags and m_state.currentPath.
    setLamps(lampColours(record->subsystemFlags, m_state.currentPath));
}

void RecordView::navigatorChange() {
    if (navigatorMaximum() <= 0) {
        // No record to name.
        m_navigation->clearCounter();
        // The chart gets 0 as its current record while nothing is loaded.
        m_controls->chart->setCurrentRecord(0);
        return;
    }
    setCounter(navigatorPosition(), navigatorMaximum());
    showRecord(navigatorPosition());
    m_controls->chart->setCurrentRecord(navigatorPosition());
}

void RecordView::moveNavigator(int n) {
    m_navigation->moveTo(n);
}

void RecordView::selectChannel(int channel) {
    m_state.selectedChannel = channel;
    // The selectors stand in different panels; the view itself keeps at most one checked.
    m_controls->selectorGroup->setExclusive(false);
    for (int other = 0; other < channelCount; ++other) {
        setValueBoxColour(other, other == channel ? colours::selectedValueBox : colours::valueBox);
        if (other != channel) {
            m_controls->selectors[static_cast<size_t>(other)]->setChecked(false);
        }
    }
    m_controls->selectorGroup->setExclusive(true);

    // A Shift or right-button press noted for this click is taken here, so it affects this
    // selection only. On a Bdot channel it charts all three Bdot channels together; on any other
    // channel the chart is left as it was.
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
    // The maximum is set before a record is named, so navigatorChange sees the new count; the
    // unique-MSSI channel is selected, charted and its selector checked.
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
    // Following means the user stood at the last record, or none were shown, and then the view
    // jumps to the newest. At 10 of 10, an eleventh record moves it to 11; at 4 of 10 it stays at
    // 4, and the status line names record 11.
    const bool following = navigatorMaximum() <= 0 || navigatorPosition() >= navigatorMaximum();
    {
        // Blocking the bar keeps the maximum and position changes from each starting a refresh, so
        // navigatorChange runs once after them.
        const QSignalBlocker blocker(m_controls->navigator);
        setNavigatorMaximum(count);
        if (following) {
            m_navigation->setPositionQuietly(count);
        }
    }
    navigatorChange();
    // The chart is redrawn for the new records even when the position did not move.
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
    for (QLineEdit* box : m_controls->valueBoxes) {
        box->clear();
    }
}

void RecordView::checkSelector(int channel) {
    m_controls->selectors.at(static_cast<size_t>(channel))->setChecked(true);
}

RecordViewTexts RecordView::viewTexts() const {
    RecordViewTexts texts;
    for (size_t index = 0; index < channelCount; ++index) {
        // The texts are read from the controls as they are shown, so ChartMemory receives the
        // captions set by resetView and the values now in the boxes.
        texts.captions[index] = bytesOf(m_controls->selectors[index]->text());
        texts.values[index] = bytesOf(m_controls->valueBoxes[index]->text());
        texts.units[index] = bytesOf(m_controls->unitLabels[index]->text());
    }
    return texts;
}

void RecordView::setStatusText(const QString& text) {
    m_controls->statusLine->setText(text);
    m_controls->statusLine->setCursorPosition(0);
}

QString RecordView::statusText() const {
    return m_controls->statusLine->text();
}

void RecordView::setConnectionStatus(const QString& text) {
    m_controls->connectionStatus->setText(text);
}

void RecordView::setConnectionLampColour(const QColor& colour) {
    m_controls->connectionLamp->setColour(colour);
}

void RecordView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The screenshot picture is kept covering the whole view at its current size.
    m_controls->screenshotPicture->setGeometry(QRect(QPoint(0, 0), size()));
}

void RecordView::setLamps(const std::array<Rgb, lampCount>& lampColours) {
    for (size_t k = 0; k < lampCount; ++k) {
        m_controls->lamps[k]->setColour(toQColor(lampColours[k]));
    }
}

// Value boxes take their colour from the Base palette role; selectChannel uses it to mark the
// selected channel's box.
void RecordView::setValueBoxColour(int channel, Rgb colour) {
    setPaletteColour(m_controls->valueBoxes.at(static_cast<size_t>(channel)), QPalette::Base,
                     colour);
}

} // namespace kavetra
