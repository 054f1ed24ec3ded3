/*
 * Paints a widget filled with one colour and outlined in black; setColour repaints only when the
 * colour really changes.
 */
#include "ui/Lamp.h"

#include <QPainter>

namespace kavetra {

QColor toQColor(Rgb rgb) {
    return {rgb.r, rgb.g, rgb.b};
}

Lamp::Lamp(QWidget* parent) : QWidget(parent) {}

void Lamp::setColour(const QColor& colour) {
    if (colour != m_colour) {
        m_colour = colour;
        update();
    }
}

void Lamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_colour);
    painter.setPen(Qt::black);
    // Shrunk by one pixel so that the right and bottom edges of the outline fall inside the
    // widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace kavetra
