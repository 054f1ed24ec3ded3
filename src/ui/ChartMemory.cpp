/*
 * Turns chart commands into ChartPlans built from the program's record store and applies each plan
 * to the history chart and its titled frame. It also remembers which kind of command ran last and
 * for which channel. chartChannel, chartBdot and drawStyle set m_kind and m_channel before their
 * plan is applied, so redraw can repeat the same kind of command against the store as it now
 * stands. clear resets the memory to None, and redraw then charts the channel selected in the
 * program state. The text and current-record callbacks are called again on every draw.
 */
#include "ui/ChartMemory.h"

#include "core/telemetry/ProgramState.h"
#include "core/view/ChartPlan.h"
#include "ui/HistoryChart.h"

#include <QCheckBox>
#include <QGroupBox>

namespace kavetra {

ChartMemory::ChartMemory(ProgramState& state, HistoryChart& chart, QGroupBox& frame,
                         QCheckBox& styleBox, Texts texts, CurrentRecord currentRecord)
    : m_state(state), m_chart(chart), m_frame(frame), m_styleBox(styleBox),
      m_texts(std::move(texts)), m_currentRecord(std::move(currentRecord)) {}

// A plan without rows only sets the frame title and empties the chart. Otherwise the chart takes
// the plan, and its marker is moved to the navigator's record, because clearChart had reset the
// chart's current record to 0.
void ChartMemory::apply(const ChartPlan& plan) {
    m_frame.setTitle(
        QString::fromLatin1(plan.caption.data(), static_cast<qsizetype>(plan.caption.size())));
    if (plan.rowCount == 0) {
        // A chart only ever shows records of the store.
        m_chart.clearChart();
        return;
    }
    m_chart.apply(plan);
    m_chart.setCurrentRecord(m_currentRecord());
}

void ChartMemory::chartChannel(int channel) {
    // chartChannelPlan may return no plan; then the remembered command and the chart stay as they
    // were.
    if (auto plan = chartChannelPlan(m_state.store, channel, m_texts(), m_styleBox.isChecked())) {
        m_kind = Kind::Channel;
        m_channel = channel;
        apply(*plan);
    }
}

void ChartMemory::chartBdot(int a, int b, int c) {
    m_kind = Kind::Bdot;
    m_channel = a;
    apply(chartBdotPlan(m_state.store, a, b, c, m_texts()));
}

void ChartMemory::toggleStyle(int channel) {
    // The series shown stay; only the way they are drawn changes.
    drawStyle(channel, m_chart.seriesChannels());
}

void ChartMemory::drawStyle(int channel, const std::vector<int>& shown) {
    m_kind = Kind::Style;
    m_channel = channel;
    apply(toggleChartStylePlan(m_state.store, channel, m_texts(), m_styleBox.isChecked(), shown));
}

void ChartMemory::redraw() {
    switch (m_kind) {
    case Kind::None:
    case Kind::Channel:
        // With no command yet, the channel selected in the program state is charted, and from then
        // on the memory says Channel.
        chartChannel(m_kind == Kind::None ? m_state.selectedChannel : m_channel);
        break;
    case Kind::Bdot:
        chartBdot(bdotChannels[0], bdotChannels[1], bdotChannels[2]);
        break;
    case Kind::Style:
        drawStyle(m_channel, m_chart.seriesChannels());
        break;
    }
}

void ChartMemory::clear() {
    m_frame.setTitle(QString());
    m_chart.clearChart();
    m_kind = Kind::None;
}

} // namespace kavetra
