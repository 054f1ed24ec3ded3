#pragma once

#include <QString>

class QFontMetrics;

namespace kavetra {

// A status line text that fits `width` pixels: the words before the first path stay whole and
// the rest is shortened in the middle, so that what matters leads and a path keeps its start
// and its file name. Only when the words alone do not fit is the text cut at its end.
QString fitStatusText(const QString& text, const QFontMetrics& metrics, int width);

} // namespace kavetra
