/*
 * Draws series of per-record values as bars or lines with QCustomPlot. The keys are either row
 * numbers 1..rowCount, labelled through RowLabelTicker, or UTC record times when the plan gives
 * one time per row. apply replaces or rewrites the series from a ChartPlan, rebuilds the
 * plottables, fits the value axis and shows all rows; clearChart returns to the centred hint. A
 * dashed marker shows the current record, tooltips describe the record under the pointer, and a
 * left click emits recordClicked. positions() chooses the key vector shared by drawing, marker
 * placement and hit testing.
 */
#include "ui/HistoryChart.h"

#include "ui/Lamp.h"
#include "ui/RowLabelTicker.h"

#include <QFileDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QTimeZone>
#include <QToolTip>

#include <algorithm>
#include <limits>

namespace kavetra {

namespace {

// Series k takes colour k modulo the palette's size, so series past the end of the palette start
// again from its first colour.
QColor defaultColour(size_t series) {
    return toQColor(bdotColours.at(series % bdotColours.size()));
}

// How far the pointer may move between press and release for a click rather than a drag.
constexpr int clickSlop = 4;

} // namespace

HistoryChart::HistoryChart(QWidget* parent)
    : QCustomPlot(parent), m_ticker(QSharedPointer<RowLabelTicker>::create()),
      m_timeTicker(QSharedPointer<QCPAxisTickerDateTime>::create()),
      m_saveChooser([this](const QString& filter) {
          return QFileDialog::getSaveFileName(this, QString(), QString(), filter);
      }) {
    // Row ticks start at 1 to match the row positions 1..n; time ticks read seconds as UTC.
    m_ticker->setTickOrigin(1);
    m_timeTicker->setTimeZone(QTimeZone::utc());
    m_timeTicker->setDateTimeFormat(QStringLiteral("yyyy-MM-dd\nHH:mm"));
    xAxis->setTicker(m_ticker);
    xAxis->grid()->setVisible(false);
    // Ten thousand bars or line segments: without antialiasing they draw ten times faster.
    setNotAntialiasedElements(QCP::aeAll);
    setPlottingHint(QCP::phFastPolylines, true);

    // The legend gets a row of its own above the plot, so that it never covers data.
    plotLayout()->insertRow(0);
    // The legend sits alone in the new top row. Its tiny stretch factor gives that row only the
    // height the legend needs, and the axis rect takes the rest.
    plotLayout()->addElement(0, 0, legend);
    plotLayout()->setRowStretchFactor(0, 0.001);
    legend->setVisible(true);
    legend->setFillOrder(QCPLegend::foColumnsFirst);
    legend->setBorderPen(Qt::NoPen);
    legend->setBrush(Qt::NoBrush);
    legend->setMargins(QMargins(2, 0, 2, 0));
    legend->setIconSize(16, 8);

    // The marker lies on the overlay layer so it is drawn above the bars; hidden until placeMarker
    // finds a valid record.
    m_marker = new QCPItemStraightLine(this);
    m_marker->setPen(QPen(QColor(220, 0, 0), 1, Qt::DashLine));
    m_marker->setSelectable(false);
    m_marker->setVisible(false);
    m_marker->setLayer(QStringLiteral("overlay"));
    m_hint = new QCPItemText(this);
    // Viewport ratio 0.5, 0.5 is the centre of the widget, so the hint stays centred whatever the
    // axes show.
    m_hint->position->setType(QCPItemPosition::ptViewportRatio);
    m_hint->position->setCoords(0.5, 0.5);
    m_hint->setPositionAlignment(Qt::AlignCenter);
    m_hint->setText(QStringLiteral("Open a file (Ctrl+O) or tick TCP client"));
    m_hint->setColor(QColor(128, 128, 128));
    m_hint->setClipToAxisRect(false);

    // Dragging and wheel zoom move only the row axis; the value axis stays as fitValueAxis set it.
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    axisRect()->setRangeDrag(Qt::Horizontal);
    axisRect()->setRangeZoom(Qt::Horizontal);
    connect(this, &QCustomPlot::mouseDoubleClick, this, [this] { showAllRows(); });
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this] { fitLabelsToWidth(); });
    // With no rows this range shows one empty row slot, the same range showAllRows uses for zero
    // rows.
    xAxis->setRange(0.5, 1.5);
    setMouseTracking(true);
    buildMenu();
    showHint(true);
}

// The time-axis entry is enabled on each opening only when the current plan gave row times.
void HistoryChart::buildMenu() {
    m_menu = new QMenu(this);
    m_timeAxisAction = m_menu->addAction(QStringLiteral("Time axis"));
    m_timeAxisAction->setObjectName(QStringLiteral("TimeAxis"));
    m_timeAxisAction->setCheckable(true);
    connect(m_timeAxisAction, &QAction::toggled, this, [this](bool on) { setTimeAxis(on); });
    m_menu->addSeparator();
    QAction* png = m_menu->addAction(QStringLiteral("Save chart as PNG…"));
    png->setObjectName(QStringLiteral("SaveChartPng"));
    connect(png, &QAction::triggered, this, [this] {
        saveWithChooser(QStringLiteral("PNG pictures (*.png)"), QStringLiteral(".png"));
    });
    QAction* pdf = m_menu->addAction(QStringLiteral("Save chart as PDF…"));
    pdf->setObjectName(QStringLiteral("SaveChartPdf"));
    connect(pdf, &QAction::triggered, this, [this] {
        saveWithChooser(QStringLiteral("PDF documents (*.pdf)"), QStringLiteral(".pdf"));
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        m_timeAxisAction->setEnabled(!m_timePositions.empty());
        m_menu->popup(mapToGlobal(point));
    });
}

// An empty path means the dialog was cancelled. A missing suffix is appended, so "chart" becomes
// "chart.png", while "chart.PNG" is kept as it is.
void HistoryChart::saveWithChooser(const QString& filter, const QString& suffix) {
    QString path = m_saveChooser(filter);
    if (path.isEmpty()) {
        return;
    }
    if (!path.endsWith(suffix, Qt::CaseInsensitive)) {
        path += suffix;
    }
    if (!saveAs(path)) {
        QMessageBox::warning(this, QStringLiteral("KAVETRA Telemetry Decoder"),
                             QStringLiteral("The chart could not be saved as %1.").arg(path));
    }
}

// Any path not ending in .pdf, whatever its case, is saved as PNG.
bool HistoryChart::saveAs(const QString& path) {
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        return savePdf(path);
    }
    return savePng(path);
}

int HistoryChart::labelEvery() const {
    return m_ticker->every();
}

const QStringList& HistoryChart::rowLabels() const {
    return m_ticker->labels();
}

QString HistoryChart::hint() const {
    return m_hint->visible() ? m_hint->text() : QString();
}

std::vector<int> HistoryChart::seriesChannels() const {
    std::vector<int> channels;
    for (const Series& series : m_series) {
        channels.push_back(series.channel);
    }
    return channels;
}

// Times are used only while the time axis is on and there is one time per row; otherwise the keys
// are the row numbers.
const std::vector<double>& HistoryChart::positions() const {
    return m_timeAxis && !m_timePositions.empty() ? m_timePositions : m_rowPositions;
}

// A plan without a type keeps the previous chart type. Without replacesSeries, only the first
// series is rewritten, and it keeps its colour unless the plan gives one.
void HistoryChart::apply(const ChartPlan& plan) {
    if (plan.type) {
        m_type = *plan.type;
    }
    auto toSeries = [](const ChartSeries& from, QColor colour) {
        Series series;
        series.channel = from.channel;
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

    // Row positions are rebuilt only when the count changes and are always 1..n; for 3 rows they
    // are 1, 2, 3.
    m_rowCount = plan.rowCount;
    if (static_cast<int>(m_rowPositions.size()) != m_rowCount) {
        m_rowPositions.resize(static_cast<size_t>(m_rowCount));
        for (size_t k = 0; k < m_rowPositions.size(); ++k) {
            m_rowPositions[k] = static_cast<double>(k + 1);
        }
    }
    // Times that do not match the row count one for one are dropped, and the chart falls back to
    // rows.
    m_timePositions = plan.rowTimes;
    if (m_timePositions.size() != m_rowPositions.size()) {
        m_timePositions.clear();
    }
    QStringList labels;
    labels.reserve(m_rowCount);
    m_widestLabel = 0;
    int longest = 0;
    // Only the label with the most characters is measured in pixels, as the width estimate
    // fitLabelsToWidth uses.
    for (const std::string& label : plan.rowLabels) {
        labels.append(QString::fromLatin1(label));
        if (static_cast<int>(label.size()) > longest) {
            longest = static_cast<int>(label.size());
            m_widestLabel = QFontMetrics(xAxis->tickLabelFont()).horizontalAdvance(labels.back());
        }
    }
    m_ticker->setLabels(std::move(labels));
    m_ticker->setEvery(plan.labelEvery);

    showHint(false);
    rebuildPlottables();
    fitValueAxis();
    showAllRows();
}

// A current record of 0 hides the marker until setCurrentRecord names a record again.
void HistoryChart::clearChart() {
    m_series.clear();
    m_rowCount = 0;
    m_rowPositions.clear();
    m_timePositions.clear();
    m_ticker->setLabels({});
    m_ticker->setEvery(0);
    m_currentRecord = 0;
    clearPlottables();
    showHint(true);
    showAllRows();
}

// The axes are hidden while the hint shows, so an empty chart shows only the hint text.
void HistoryChart::showHint(bool shown) {
    m_hint->setVisible(shown);
    for (QCPAxis* axis : {xAxis, yAxis}) {
        axis->setVisible(!shown);
    }
}

// The signal blocker keeps this change to the action from firing its toggled connection back into
// setTimeAxis. The plottables are rebuilt because their keys change.
void HistoryChart::setTimeAxis(bool on) {
    if (on == m_timeAxis) {
        return;
    }
    m_timeAxis = on;
    {
        const QSignalBlocker blocker(m_timeAxisAction);
        m_timeAxisAction->setChecked(on);
    }
    rebuildPlottables();
    showAllRows();
    emit timeAxisChanged(on);
}

void HistoryChart::showAllRows() {
    const std::vector<double>& keys = positions();
    // positions() returns a reference to one of the two vectors, so comparing data pointers tells
    // which one was chosen.
    const bool byTime = keys.data() == m_timePositions.data() && !keys.empty();
    if (byTime) {
        xAxis->setTicker(m_timeTicker);
        xAxis->setTickLabelRotation(0);
        const auto [lowest, highest] = std::minmax_element(keys.begin(), keys.end());
        // A margin of a minute, or of 2 % of the span, so that the first and last bars show.
        const double margin = std::max(60.0, (*highest - *lowest) * 0.02);
        xAxis->setRange(*lowest - margin, *highest + margin);
    } else {
        xAxis->setTicker(m_ticker);
        // n rows take the range 0.5..n+0.5, so every bar is centred in a slot; zero rows give
        // 0.5..1.5.
        xAxis->setRange(0.5, std::max(m_rowCount, 1) + 0.5);
    }
    placeMarker();
    replot();
}

// A bars group is used only for several series on row keys, so their bars stand side by side
// within each row.
void HistoryChart::rebuildPlottables() {
    clearPlottables();
    const std::vector<double>& keyPositions = positions();
    const bool byTime = keyPositions.data() == m_timePositions.data() && !keyPositions.empty();
    const QVector<double> keys(keyPositions.begin(), keyPositions.end());
    QCPBarsGroup* group = nullptr;
    if (m_type == ChartType::Bars && m_series.size() > 1 && !byTime) {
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
        const QVector<double> seriesKeys = keys.mid(0, series.values.size());
        const QVector<double> values = series.values.mid(0, seriesKeys.size());
        if (m_type == ChartType::Bars) {
            auto* bars = new QCPBars(xAxis, yAxis);
            bars->setName(series.legend);
            bars->setPen(Qt::NoPen);
            bars->setBrush(series.colour);
            if (byTime) {
                // Seconds apart within a pass, days between passes: bars of a fixed width.
                bars->setWidthType(QCPBars::wtAbsolute);
                bars->setWidth(2);
            } else {
                bars->setWidth(barWidth);
            }
            // The last argument says the keys are already sorted, which holds for the row numbers;
            // time keys are left for QCustomPlot to sort.
            bars->setData(seriesKeys, values, !byTime);
            if (group != nullptr) {
                bars->setBarsGroup(group);
            }
        } else {
            QCPGraph* graph = addGraph(xAxis, yAxis);
            graph->setName(series.legend);
            graph->setPen(QPen(series.colour, 1));
            graph->setData(seriesKeys, values, !byTime);
        }
    }
}

// With no values, lowest stays infinite and highest stays negative infinity, so the range becomes
// 0..1. Bars from 10 to 20 become 0..20 with a margin of 1, giving -1..21. A line whose values are
// all 5 gets the fixed margin 1, giving 4..6.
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

// Runs on every range change, and only while the row ticker is in use. For 200 visible rows
// labelled every 10, 20 labels of 40 pixels need 20 × 48 = 960 pixels, so on an 800-pixel axis
// rect they are turned upright. With every at 0, the label count is 0 and the labels never turn.
void HistoryChart::fitLabelsToWidth() {
    if (xAxis->ticker() != m_ticker) {
        return;
    }
    // Labels that would overlap side by side are turned upright.
    const double rows = xAxis->range().size();
    const double step = m_ticker->every() > 0 ? m_ticker->every() : 1.0;
    const double labelCount = m_ticker->every() > 0 ? rows / step : 0;
    const bool crowded = labelCount * (m_widestLabel + 8) > axisRect()->width();
    xAxis->setTickLabelRotation(crowded ? -90 : 0);
}

// The replot is queued, so rapid moves of the navigator are drawn in one replot.
void HistoryChart::setCurrentRecord(int record) {
    if (record == m_currentRecord) {
        return;
    }
    m_currentRecord = record;
    placeMarker();
    replot(QCustomPlot::rpQueuedReplot);
}

std::optional<double> HistoryChart::markerPosition() const {
    if (!m_marker->visible()) {
        return std::nullopt;
    }
    return m_marker->point1->key();
}

// Records are 1-based indexes into the shared keys. The two points at heights 0 and 1 define a
// vertical line at the record's key.
void HistoryChart::placeMarker() {
    const std::vector<double>& keys = positions();
    const bool shown = m_currentRecord >= 1 && m_currentRecord <= static_cast<int>(keys.size());
    m_marker->setVisible(shown);
    if (shown) {
        const double x = keys[static_cast<size_t>(m_currentRecord - 1)];
        m_marker->point1->setCoords(x, 0);
        m_marker->point2->setCoords(x, 1);
    }
}

// Returns 0 for an empty chart or for a point outside the axis rect; otherwise the record nearest
// the key under the pointer.
int HistoryChart::recordAt(const QPoint& point) const {
    if (m_rowCount == 0 || !axisRect()->rect().contains(point)) {
        return 0;
    }
    return nearestRecord(positions(), xAxis->pixelToCoord(point.x()));
}

// A series shorter than the record gets no line in the text. Without a describer, the text starts
// "Record n".
QString HistoryChart::hoverText(const QPoint& point) const {
    const int record = recordAt(point);
    if (record == 0) {
        return {};
    }
    QString text = m_describer ? m_describer(record) : QStringLiteral("Record %1").arg(record);
    for (const Series& series : m_series) {
        if (record <= series.values.size()) {
            text += QStringLiteral("\n%1: %2").arg(series.legend).arg(series.values[record - 1]);
        }
    }
    return text;
}

void HistoryChart::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPoint = event->position().toPoint();
    QCustomPlot::mousePressEvent(event);
}

// A release within 4 pixels (Manhattan distance) of the press counts as a click; 3 right and 1
// down still does. The base class handles the release before the signal is emitted.
void HistoryChart::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       (point - m_pressPoint).manhattanLength() <= clickSlop;
    m_pressed = false;
    QCustomPlot::mouseReleaseEvent(event);
    if (click) {
        if (const int record = recordAt(point)) {
            emit recordClicked(record);
        }
    }
}

// The text changes only while a tip is already showing and no button is held, so dragging never
// brings up tips.
void HistoryChart::mouseMoveEvent(QMouseEvent* event) {
    QCustomPlot::mouseMoveEvent(event);
    // A tip on show follows the pointer from record to record.
    if (event->buttons() == Qt::NoButton && QToolTip::isVisible()) {
        const QString text = hoverText(event->position().toPoint());
        if (!text.isEmpty()) {
            QToolTip::showText(event->globalPosition().toPoint(), text, this);
        }
    }
}

// The event counts as handled only when there is text; otherwise the base class handles it.
bool HistoryChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = hoverText(help->pos());
        if (!text.isEmpty()) {
            QToolTip::showText(help->globalPos(), text, this);
            return true;
        }
    }
    return QCustomPlot::event(event);
}

// Each axis, the legend with its items, and the hint take the new widget font at once.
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
        m_hint->setFont(font());
        replot();
    }
}

// A widget 900 pixels wide gets 10 row ticks and 8 time ticks; narrow widgets keep at least 2 of
// each.
void HistoryChart::resizeEvent(QResizeEvent* event) {
    QCustomPlot::resizeEvent(event);
    // About one automatic label per 90 pixels.
    m_ticker->setTickCount(std::max(2, width() / 90));
    m_timeTicker->setTickCount(std::max(2, width() / 110));
}

} // namespace kavetra
