/*
 * Draws group box frames as a two-line etched border with no fill, and narrows the gap between a
 * check box and its caption; every other element and metric goes to the wrapped base style.
 */
#include "ui/PanelStyle.h"

#include <QGroupBox>
#include <QPainter>

#include <QStyleOption>
#include <algorithm>

namespace kavetra {

void PanelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    if (element != PE_FrameGroupBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The frame starts below the caption, as the base style places it.
    constexpr int captionGap = 3;
    // For a titled box, or a widget that is not a QGroupBox, the frame drops below a caption row
    // as tall as the larger of the indicator height and the font's line height. With a 13-pixel
    // line that beats the indicator, top is 13 + 3 = 16.
    const auto* box = qobject_cast<const QGroupBox*>(widget);
    const int top = box != nullptr && box->title().isEmpty()
                        ? captionGap
                        : std::max(pixelMetric(PM_ExclusiveIndicatorHeight, option, widget),
                                   option->fontMetrics.height()) +
                              captionGap;
    // An etched line: a darker line with a white one just inside it, no fill.
    const QRect frame = option->rect.adjusted(0, top, -1, -1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(option->palette.color(QPalette::Window).darker(130));
    painter->drawRect(frame.adjusted(0, 0, -1, -1));
    // The white line is shifted one pixel right and down from the dark one, so the pair reads as a
    // groove.
    painter->setPen(QColor(255, 255, 255));
    painter->drawRect(frame.adjusted(1, 1, 0, 0));
    painter->restore();
}

int PanelStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                            const QWidget* widget) const {
    if (metric == PM_CheckBoxLabelSpacing) {
        return 2;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

} // namespace kavetra
