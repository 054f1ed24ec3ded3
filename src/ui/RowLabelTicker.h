#pragma once

#include <qcustomplot.h>

#include <QStringList>

namespace kavetra {

// Ticks on whole rows (row 1 is the first record) labelled with the rows' own texts: every n
// rows when a spacing is given, otherwise at a readable whole-row step for the range shown.
class RowLabelTicker : public QCPAxisTicker {
public:
    void setLabels(QStringList labels) { m_labels = std::move(labels); }
    const QStringList& labels() const { return m_labels; }
    // 0: automatic.
    void setEvery(int every) { m_every = every; }
    int every() const { return m_every; }

protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double tickStep) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;

private:
    QStringList m_labels;
    int m_every = 0;
};

} // namespace kavetra
