/*
 * An axis ticker for record rows. The step is either the fixed spacing or the automatic step
 * rounded to at least 1, and there are no sub-ticks. Each tick shows the text at its row's 1-based
 * place in the label list.
 */
#include "ui/RowLabelTicker.h"

#include <cmath>

namespace kavetra {

double RowLabelTicker::getTickStep(const QCPRange& range) {
    if (m_every > 0) {
        return m_every;
    }
    // An automatic step of 2.4 becomes 2, and one of 0.3 becomes 1, so ticks never fall between
    // rows.
    return std::max(1.0, std::round(QCPAxisTicker::getTickStep(range)));
}

int RowLabelTicker::getSubTickCount(double) {
    return 0;
}

QString RowLabelTicker::getTickLabel(double tick, const QLocale&, QChar, int) {
    const auto row = static_cast<qsizetype>(std::lround(tick));
    // Tick 3 shows m_labels[2]; ticks outside 1 to the label count, including 0, get no label.
    return row >= 1 && row <= m_labels.size() ? m_labels.at(row - 1) : QString();
}

} // namespace kavetra
