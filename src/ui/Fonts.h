#pragma once

#include <QFont>

namespace kavetra::fonts {

// The nearest installed equivalents of the window's traditional fonts, at the same sizes.
QFont sansSerif(double points, bool bold = false);
QFont arial(double points);
QFont courier(double points);

} // namespace kavetra::fonts
