#pragma once

#include "model/ChartPlan.h"

#include <qcustomplot.h>

#include <QVector>

namespace kavetra {

class RowLabelTicker;

// The history chart: one row per record, one series per channel, as bars or as lines. It
// shows what a ChartPlan says; the wheel zooms and dragging pans the rows, a double-click
// shows all rows again.
class HistoryChart : public QCustomPlot {
    Q_OBJECT
public:
    explicit HistoryChart(QWidget* parent = nullptr);

    void apply(const ChartPlan& plan);
    void showAllRows();

    ChartType chartType() const { return m_type; }
    int rowCount() const { return m_rowCount; }
    int seriesCount() const { return static_cast<int>(m_series.size()); }
    QString legendText(int series) const { return m_series.at(series).legend; }
    QColor seriesColour(int series) const { return m_series.at(series).colour; }
    const QVector<double>& seriesValues(int series) const { return m_series.at(series).values; }
    // The row-label spacing the chart was given: 0 automatic, else every n rows.
    int labelEvery() const;
    const QStringList& rowLabels() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Series {
        QString legend;
        QColor colour;
        QVector<double> values;
    };

    void rebuildPlottables();
    void fitValueAxis();
    void fitLabelsToWidth();

    ChartType m_type = ChartType::Bars;
    int m_rowCount = 0;
    std::vector<Series> m_series;
    QVector<double> m_rows;
    QSharedPointer<RowLabelTicker> m_ticker;
    int m_widestLabel = 0;
};

} // namespace kavetra
