#pragma once

#include "core/view/RecordViewTexts.h"

#include <functional>
#include <vector>

class QCheckBox;
class QGroupBox;

namespace kavetra {

struct ChartPlan;
class HistoryChart;
struct ProgramState;

// The history chart's commands, and its memory of the last one, so that the chart is drawn
// again the same way when records are added (one channel, the three Bdot channels, or the
// series shown in the other style).
class ChartMemory {
public:
    // What the value boxes show, and the record the navigator stands on (0: none).
    using Texts = std::function<RecordViewTexts()>;
    using CurrentRecord = std::function<int()>;

    ChartMemory(ProgramState& state, HistoryChart& chart, QGroupBox& frame, QCheckBox& styleBox,
                Texts texts, CurrentRecord currentRecord);

    void chartChannel(int channel);
    void chartBdot(int a, int b, int c);
    // Draws the series shown in the style the style box now asks for.
    void toggleStyle(int channel);
    void drawStyle(int channel, const std::vector<int>& shown);
    // Draws the chart again from the store as it now stands, as the last command drew it.
    void redraw();
    // An empty chart with its hint; nothing to draw again.
    void clear();

private:
    enum class Kind { None, Channel, Bdot, Style };

    void apply(const ChartPlan& plan);

    ProgramState& m_state;
    HistoryChart& m_chart;
    QGroupBox& m_frame;
    QCheckBox& m_styleBox;
    Texts m_texts;
    CurrentRecord m_currentRecord;
    Kind m_kind = Kind::None;
    int m_channel = 0;
};

} // namespace kavetra
