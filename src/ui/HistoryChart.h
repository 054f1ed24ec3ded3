#pragma once

#include "core/view/ChartPlan.h"

#include <qcustomplot.h>

#include <QVector>

#include <functional>

class QMenu;

namespace kavetra {

class RowLabelTicker;

// The history chart: one series per channel, as bars or as lines, over the records placed
// either one per row or by their receive time (the time axis, chosen in the chart's context
// menu, shows the gaps between passes). It shows what a ChartPlan says; the wheel zooms and
// dragging pans, a double-click shows everything again. The record on screen is marked, a
// click asks for the nearest record, hovering tells what lies under the pointer.
class HistoryChart : public QCustomPlot {
    Q_OBJECT
public:
    // Asks for a file to save the chart into (the dialog's filter given); empty: cancelled.
    using SaveChooser = std::function<QString(const QString& filter)>;
    // The text that names a record when the pointer rests over it (number and receive time).
    using RecordDescriber = std::function<QString(int record)>;

    explicit HistoryChart(QWidget* parent = nullptr);

    void apply(const ChartPlan& plan);
    // No series and no rows: an empty plot with a hint what to do.
    void clearChart();
    void showAllRows();

    ChartType chartType() const { return m_type; }
    int rowCount() const { return m_rowCount; }
    int seriesCount() const { return static_cast<int>(m_series.size()); }
    QString legendText(int series) const { return m_series.at(series).legend; }
    QColor seriesColour(int series) const { return m_series.at(series).colour; }
    const QVector<double>& seriesValues(int series) const { return m_series.at(series).values; }
    // The channels of the series shown, first series first.
    std::vector<int> seriesChannels() const;
    // The row-label spacing the chart was given: 0 automatic, else every n rows.
    int labelEvery() const;
    const QStringList& rowLabels() const;
    QString hint() const;

    // Rows by receive time instead of one per record; ignored while no record has a time.
    void setTimeAxis(bool on);
    bool timeAxis() const { return m_timeAxis; }
    // Where each record stands on the axis shown (row numbers, or seconds since 1970).
    const std::vector<double>& positions() const;
    // The record marked as the one on screen; 0 for none.
    void setCurrentRecord(int record);
    int currentRecord() const { return m_currentRecord; }
    // Where the marker stands on the axis; no value while it is hidden.
    std::optional<double> markerPosition() const;
    // The record nearest to a point of the widget, as a click there would choose; 0 for none.
    int recordAt(const QPoint& point) const;
    // The text hovering over a point shows; empty where no record is.
    QString hoverText(const QPoint& point) const;

    void setSaveChooser(SaveChooser chooser) { m_saveChooser = std::move(chooser); }
    void setRecordDescriber(RecordDescriber describer) { m_describer = std::move(describer); }
    // The context menu (right click on the plot): "Time axis", "Save chart as PNG…", "…PDF".
    QMenu* contextMenu() const { return m_menu; }
    bool saveAs(const QString& path);

signals:
    // A click (press and release without dragging) on the plot near this record.
    void recordClicked(int record);
    // The time axis was switched on or off.
    void timeAxisChanged(bool on);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct Series {
        int channel = 0;
        QString legend;
        QColor colour;
        QVector<double> values;
    };

    void buildMenu();
    void saveWithChooser(const QString& filter, const QString& suffix);
    void rebuildPlottables();
    void fitValueAxis();
    void fitLabelsToWidth();
    void placeMarker();
    void showHint(bool shown);

    ChartType m_type = ChartType::Bars;
    int m_rowCount = 0;
    std::vector<Series> m_series;
    std::vector<double> m_rowPositions;
    std::vector<double> m_timePositions;
    bool m_timeAxis = false;
    int m_currentRecord = 0;
    QSharedPointer<RowLabelTicker> m_ticker;
    QSharedPointer<QCPAxisTickerDateTime> m_timeTicker;
    QCPItemStraightLine* m_marker = nullptr;
    QCPItemText* m_hint = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_timeAxisAction = nullptr;
    SaveChooser m_saveChooser;
    RecordDescriber m_describer;
    QPoint m_pressPoint;
    bool m_pressed = false;
    int m_widestLabel = 0;
};

} // namespace kavetra
