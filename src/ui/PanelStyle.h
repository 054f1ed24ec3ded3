#pragma once

#include <QProxyStyle>

namespace kavetra {

// The style of the panels, the chart frame and the chart's style box. The usual style fills a
// panel with a shade darker than the window; here a panel is only its etched border, so that
// it blends with the window's RGB(240, 240, 240). A check box's caption stands close to its
// box, so that the style box's "B" fits its 25 pixels.
class PanelStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

} // namespace kavetra
