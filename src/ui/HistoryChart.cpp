#include "ui/HistoryChart.h"

#include "ui/Lamp.h"
#include "ui/RowLabelTicker.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace kavetra {

namespace {

QColor defaultColour(size_t series) {
    return toQColor(bdotColours.at(series % bdotColours.size()));
}

} // namespace

HistoryChart::HistoryChart(QWidget* parent)
    : QCustomPlot(parent), m_ticker(QSharedPointer<RowLabelTicker>::create()) {
    m_ticker->setTickOrigin(1);
    xAxis->setTicker(m_ticker);
    xAxis->grid()->setVisible(false);
    // Ten thousand bars or line segments: without antialiasing they draw ten times faster.
    setNotAntialiasedElements(QCP::aeAll);
    setPlottingHint(QCP::phFastPolylines, true);

    // The legend gets a row of its own above the plot, so that it never covers data.
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, legend);
    plotLayout()->setRowStretchFactor(0, 0.001);
    legend->setVisible(true);
    legend->setFillOrder(QCPLegend::foColumnsFirst);
    legend->setBorderPen(Qt::NoPen);
    legend->setBrush(Qt::NoBrush);
    legend->setMargins(QMargins(2, 0, 2, 0));
    legend->setIconSize(16, 8);

    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    axisRect()->setRangeDrag(Qt::Horizontal);
    axisRect()->setRangeZoom(Qt::Horizontal);
    connect(this, &QCustomPlot::mouseDoubleClick, this, [this] { showAllRows(); });
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this] { fitLabelsToWidth(); });
    xAxis->setRange(0.5, 1.5);
}

int HistoryChart::labelEvery() const {
    return m_ticker->every();
}

const QStringList& HistoryChart::rowLabels() const {
    return m_ticker->labels();
}

void HistoryChart::apply(const ChartPlan& plan) {
    if (plan.type) {
        m_type = *plan.type;
    }
    auto toSeries = [](const ChartSeries& from, QColor colour) {
        Series series;
        series.legend = QString::fromLatin1(from.legend);
        series.colour = from.colour ? toQColor(*from.colour) : colour;
        series.values = QVector<double>(from.values.begin(), from.values.end());
        return series;
    };
    if (plan.replacesSeries) {
        m_series.clear();
        for (size_t k = 0; k < plan.series.size(); ++k) {
            m_series.push_back(toSeries(plan.series[k], defaultColour(k)));
        }
    } else if (!plan.series.empty()) {
        // Written into the current series; the others keep what they show.
        const QColor colour = m_series.empty() ? defaultColour(0) : m_series.front().colour;
        Series written = toSeries(plan.series.front(), colour);
        if (m_series.empty()) {
            m_series.push_back(std::move(written));
        } else {
            m_series.front() = std::move(written);
        }
    }

    m_rowCount = plan.rowCount;
    if (m_rows.size() != m_rowCount) {
        m_rows.resize(m_rowCount);
        std::iota(m_rows.begin(), m_rows.end(), 1.0);
    }
    QStringList labels;
    labels.reserve(m_rowCount);
    m_widestLabel = 0;
    int longest = 0;
    for (const std::string& label : plan.rowLabels) {
        labels.append(QString::fromLatin1(label));
        if (static_cast<int>(label.size()) > longest) {
            longest = static_cast<int>(label.size());
            m_widestLabel = QFontMetrics(xAxis->tickLabelFont()).horizontalAdvance(labels.back());
        }
    }
    m_ticker->setLabels(std::move(labels));
    m_ticker->setEvery(plan.labelEvery);

    rebuildPlottables();
    fitValueAxis();
    showAllRows();
}

void HistoryChart::showAllRows() {
    xAxis->setRange(0.5, std::max(m_rowCount, 1) + 0.5);
    replot();
}

void HistoryChart::rebuildPlottables() {
    clearPlottables();
    QCPBarsGroup* group = nullptr;
    if (m_type == ChartType::Bars && m_series.size() > 1) {
        group = new QCPBarsGroup(this);
        group->setSpacingType(QCPBarsGroup::stAbsolute);
        group->setSpacing(0);
    }
    // Bars narrower than a few pixels would leave gaps that alias into stripes: they touch.
    const bool crowded = m_rowCount * 3 > axisRect()->width();
    const double barWidth =
        (crowded ? 1.0 : 0.8) / static_cast<double>(std::max<size_t>(m_series.size(), 1));
    for (const Series& series : m_series) {
        // A series may hold fewer values than rows (written before the last records came).
        const QVector<double> rows = m_rows.mid(0, series.values.size());
        const QVector<double> values = series.values.mid(0, rows.size());
        if (m_type == ChartType::Bars) {
            auto* bars = new QCPBars(xAxis, yAxis);
            bars->setName(series.legend);
            bars->setPen(Qt::NoPen);
            bars->setBrush(series.colour);
            bars->setWidth(barWidth);
            bars->setData(rows, values, true);
            if (group != nullptr) {
                bars->setBarsGroup(group);
            }
        } else {
            QCPGraph* graph = addGraph(xAxis, yAxis);
            graph->setName(series.legend);
            graph->setPen(QPen(series.colour, 1));
            graph->setData(rows, values, true);
        }
    }
}

void HistoryChart::fitValueAxis() {
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    for (const Series& series : m_series) {
        for (double value : series.values) {
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
    }
    if (m_type == ChartType::Bars) {
        // Bars stand on zero.
        lowest = std::min(lowest, 0.0);
        highest = std::max(highest, 0.0);
    }
    if (!(lowest <= highest)) {
        lowest = 0;
        highest = 1;
    }
    const double margin = highest > lowest ? (highest - lowest) * 0.05 : 1.0;
    yAxis->setRange(lowest - margin, highest + margin);
}

void HistoryChart::fitLabelsToWidth() {
    // Labels that would overlap side by side are turned upright.
    const double rows = xAxis->range().size();
    const double step = m_ticker->every() > 0 ? m_ticker->every() : 1.0;
    const double labelCount = m_ticker->every() > 0 ? rows / step : 0;
    const bool crowded = labelCount * (m_widestLabel + 8) > axisRect()->width();
    xAxis->setTickLabelRotation(crowded ? -90 : 0);
}

void HistoryChart::changeEvent(QEvent* event) {
    QCustomPlot::changeEvent(event);
    // The axes and the legend took the font the chart had when it was made.
    if (event->type() == QEvent::FontChange) {
        for (QCPAxis* axis : {xAxis, yAxis}) {
            axis->setTickLabelFont(font());
            axis->setLabelFont(font());
        }
        legend->setFont(font());
        for (int k = 0; k < legend->itemCount(); ++k) {
            legend->item(k)->setFont(font());
        }
        replot();
    }
}

void HistoryChart::resizeEvent(QResizeEvent* event) {
    QCustomPlot::resizeEvent(event);
    // About one automatic label per 90 pixels.
    m_ticker->setTickCount(std::max(2, width() / 90));
}

} // namespace kavetra
