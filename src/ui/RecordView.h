#pragma once

#include "core/telemetry/ChannelTable.h"
#include "core/telemetry/ProgramState.h"
#include "core/view/RecordViewRules.h"
#include "core/view/RecordViewTexts.h"
#include "ui/LiveThrottle.h"
#include "ui/RecordViewControls.h"

#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace kavetra {

class ChartMemory;
class KeyPressNote;
class RecordNavigator;

// The window's client area: one record of the store at a time, the lamps, the navigator and
// the history chart. The view shows records and answers the controls; the controls with their
// places and names (RecordViewControls), the navigator and its keys (RecordNavigator), the
// chart's commands and memory (ChartMemory) and the pace of live updates (LiveThrottle) are
// parts of their own.
class RecordView : public QWidget {
    Q_OBJECT
public:
    RecordView(ProgramState& state, KeyPressNote& keyPressNote, QWidget* parent = nullptr);
    ~RecordView() override;

    // Lamps grey, pending events handled, captions and units from the channel table.
    void resetView();
    // The view of an empty store: value boxes, clock labels and counter empty, lamps grey,
    // the navigator at 1 of 0, the chart empty with its hint.
    void clearView();
    // Fills the view from record n; a number outside the store shows nothing and changes
    // nothing.
    void showRecord(int n);
    // The counter from the navigator, then the record at its position, marked on the chart.
    void navigatorChange();
    // Moves the navigator to record n (kept within the store) and shows it.
    void moveNavigator(int n);
    // Left/Right, Page Up/Down (100 records), Home/End: true when the key was one of them.
    bool stepRecords(int key);
    // Highlights channel i and charts it (or the three Bdot channels after a fresh Shift or
    // right-button press).
    void selectChannel(int channel);
    void chartChannel(int channel);
    void chartBdot(int a, int b, int c);
    void toggleChartStyle(int channel);
    // Draws the chart again from the store as it now stands, as the last chart operation drew it.
    void redrawChart();

    // What the readers do after each file.
    void updateAfterBeaconFile();
    void updateAfterTextDumpFile();
    // What the live feed does after each stored beacon: cheap, it only notes that the view is
    // behind. The view, counter and chart follow at once for a beacon that comes alone, and at
    // most every 50 ms during a burst (refreshAfterLiveBeacons).
    void updateAfterLiveBeacon();
    // Brings the view up to the store: when the navigator stood on the newest record (or the
    // store was empty) it moves to the new newest and shows it; otherwise the record on screen
    // stays, the counter's total grows and the status line says that a beacon arrived.
    void refreshAfterLiveBeacons();
    bool liveUpdatePending() const { return m_liveThrottle.pending(); }
    static constexpr int liveUpdateMilliseconds = 50;

    // The navigator's maximum as set (0 for an empty load; the scroll bar itself keeps 1).
    int navigatorMaximum() const;
    void setNavigatorMaximum(int maximum);
    int navigatorPosition() const;
    void setCounter(int position, int maximum);

    void emptyValueBoxes();
    void checkSelector(int channel);
    // The captions, value boxes and unit labels as they stand (a typed value included).
    RecordViewTexts viewTexts() const;

    void setStatusText(const QString& text);
    QString statusText() const;
    void setConnectionStatus(const QString& text);
    void setConnectionLampColour(const QColor& colour);
    void setDecimalSeparator(std::string separator) { m_decimalSeparator = std::move(separator); }

    HistoryChart* chart() const { return m_controls->chart; }
    QCheckBox* styleBox() const { return m_controls->styleBox; }
    QCheckBox* tcpSwitch() const { return m_controls->tcpSwitch; }
    QPushButton* screenshotButton() const { return m_controls->screenshotButton; }
    QScrollBar* navigator() const { return m_controls->navigator; }
    QLineEdit* statusLine() const { return m_controls->statusLine; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setLamps(const std::array<Rgb, 6>& colours);
    void setValueBoxColour(int channel, Rgb colour);

    ProgramState& m_state;
    KeyPressNote& m_keyPressNote;
    std::string m_decimalSeparator = ".";
    LiveThrottle m_liveThrottle;

    std::unique_ptr<RecordViewControls> m_controls;
    // Made once the controls they drive are built.
    RecordNavigator* m_navigation = nullptr;
    std::unique_ptr<ChartMemory> m_chartMemory;
};

} // namespace kavetra
