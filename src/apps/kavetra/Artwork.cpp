#include "apps/kavetra/Artwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <array>

namespace kavetra {

namespace {

// Three greys for the faces that look up, left and right, and one for lines.
struct Shades {
    QColor top;
    QColor left;
    QColor right;
    QColor cells;
    QColor lines;
};

// An isometric view of the body's own coordinates (the body is the unit cube).
class Projection {
public:
    Projection(QPointF origin, double scale) : m_origin(origin), m_scale(scale) {}

    QPointF operator()(double x, double y, double z) const {
        constexpr double cos30 = 0.8660254;
        return {m_origin.x() + (x - y) * cos30 * m_scale,
                m_origin.y() + ((x + y) * 0.5 - z) * m_scale};
    }

private:
    QPointF m_origin;
    double m_scale;
};

using Point3 = std::array<double, 3>;

QPolygonF face(const Projection& at, std::initializer_list<Point3> corners) {
    QPolygonF polygon;
    for (const Point3& p : corners) {
        polygon << at(p[0], p[1], p[2]);
    }
    return polygon;
}

// A flat panel spanned from corner `origin` by the edges u and v, divided into cells.
void drawPanel(QPainter& painter, const Projection& at, Point3 origin, Point3 u, Point3 v,
               int cellsU, int cellsV, const QColor& fill, const Shades& shades) {
    auto point = [&](double s, double t) {
        return at(origin[0] + s * u[0] + t * v[0], origin[1] + s * u[1] + t * v[1],
                  origin[2] + s * u[2] + t * v[2]);
    };
    painter.setPen(QPen(shades.lines, 1.2));
    painter.setBrush(fill);
    painter.drawPolygon(QPolygonF({point(0, 0), point(1, 0), point(1, 1), point(0, 1)}));
    painter.setPen(QPen(shades.cells, 0.8));
    for (int i = 1; i < cellsU; ++i) {
        const double s = static_cast<double>(i) / cellsU;
        painter.drawLine(point(s, 0), point(s, 1));
    }
    for (int j = 1; j < cellsV; ++j) {
        const double t = static_cast<double>(j) / cellsV;
        painter.drawLine(point(0, t), point(1, t));
    }
}

void drawSatellite(QPainter& painter, QPointF centre, double scale, const Shades& shades) {
    painter.setRenderHint(QPainter::Antialiasing);
    // The body's centre (0.5, 0.5, 0.5) lands on `centre`.
    const Projection at(centre - (Projection({0, 0}, scale)(0.5, 0.5, 0.5)), scale);

    // Antennas behind the body first, then the far wing.
    painter.setPen(QPen(shades.lines, 1.4));
    painter.drawLine(at(0.1, 0.0, 1.0), at(-0.5, -0.7, 1.9));
    painter.drawLine(at(0.0, 0.9, 1.0), at(-0.6, 1.6, 1.8));
    drawPanel(painter, at, {-0.08, 0.15, 0.55}, {-1.45, 0, 0}, {0, 0.7, 0}, 4, 2, shades.left,
              shades);
    painter.setPen(QPen(shades.lines, 1.2));
    painter.drawLine(at(-0.08, 0.5, 0.55), at(0.0, 0.5, 0.55));

    // The body: a cube with solar cells on its sides.
    painter.setPen(QPen(shades.lines, 1.4));
    painter.setBrush(shades.top);
    painter.drawPolygon(face(at, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}));
    drawPanel(painter, at, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 2, 3, shades.right, shades);
    drawPanel(painter, at, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, 2, 3, shades.left, shades);
    // A patch antenna on the top face.
    painter.setBrush(shades.lines);
    painter.drawPolygon(
        face(at, {{0.35, 0.35, 1}, {0.65, 0.35, 1}, {0.65, 0.65, 1}, {0.35, 0.65, 1}}));

    // The near wing and the antennas in front.
    drawPanel(painter, at, {1.08, 0.15, 0.55}, {1.45, 0, 0}, {0, 0.7, 0}, 4, 2, shades.right,
              shades);
    painter.setPen(QPen(shades.lines, 1.2));
    painter.drawLine(at(1.0, 0.5, 0.55), at(1.08, 0.5, 0.55));
    painter.setPen(QPen(shades.lines, 1.4));
    painter.drawLine(at(1.0, 1.0, 0.05), at(1.6, 1.7, -0.7));
    painter.drawLine(at(0.95, 0.05, 0.0), at(1.7, -0.3, -0.8));
}

} // namespace

QImage satellitePicture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A faint halo behind the satellite, as if lit from the left.
    QRadialGradient halo(QPointF(size.width() * 0.45, size.height() * 0.45), size.height() * 0.55);
    halo.setColorAt(0, QColor(225, 225, 225));
    halo.setColorAt(1, Qt::white);
    painter.fillRect(image.rect(), halo);
    const Shades shades{QColor(215, 215, 215), QColor(120, 120, 120), QColor(80, 80, 80),
                        QColor(165, 165, 165), QColor(40, 40, 40)};
    drawSatellite(painter, QPointF(size.width() / 2.0, size.height() / 2.0), size.width() * 0.19,
                  shades);
    painter.end();
    return image.convertToFormat(QImage::Format_Grayscale8);
}

QImage iconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    const double margin = size * 0.04;
    background.addRoundedRect(QRectF(margin, margin, size - 2 * margin, size - 2 * margin),
                              size * 0.18, size * 0.18);
    painter.fillPath(background, QColor(24, 44, 74));
    const Shades shades{QColor(235, 235, 235), QColor(150, 170, 200), QColor(95, 120, 160),
                        QColor(60, 80, 120), QColor(245, 245, 245)};
    drawSatellite(painter, QPointF(size / 2.0, size / 2.0), size * 0.2, shades);
    return image;
}

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(QPixmap::fromImage(iconImage(size)));
    }
    return icon;
}

} // namespace kavetra
