/*
 * Builds QFonts from ordered lists of font families, so that Qt takes the first family that is
 * installed. The style hint picks a fallback when none of them is, and the point size may be
 * fractional.
 */
#include "ui/Fonts.h"

#include <QStringList>

namespace kavetra::fonts {

namespace {

QFont font(const QStringList& families, QFont::StyleHint hint, double points, bool bold) {
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(hint);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace

// Only this font can be bold; arial and courier are always regular.
QFont sansSerif(double points, bool bold) {
    return font(
        {"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans"},
        QFont::SansSerif, points, bold);
}

QFont arial(double points) {
    return font({"Arial", "Liberation Sans", "DejaVu Sans"}, QFont::SansSerif, points, false);
}

QFont courier(double points) {
    return font({"Courier New", "Liberation Mono", "DejaVu Sans Mono"}, QFont::Monospace, points,
                false);
}

} // namespace kavetra::fonts
