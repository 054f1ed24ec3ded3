/*
 * Shortens a status line text to fit a given width. The words before the first path are kept whole
 * when there is room for the path, and only the path is cut in the middle.
 */
#include "ui/StatusLineText.h"

#include <QFontMetrics>

namespace kavetra {

QString fitStatusText(const QString& text, const QFontMetrics& metrics, int width) {
    if (width <= 0 || metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    // Takes whichever separator comes first, '/' or '\'.
    qsizetype pathStart = text.indexOf(QLatin1Char('/'));
    if (const qsizetype backslash = text.indexOf(QLatin1Char('\\'));
        backslash >= 0 && (pathStart < 0 || backslash < pathStart)) {
        pathStart = backslash;
    }
    if (pathStart > 0) {
        // Back to the start of the path's word (a drive letter, a relative folder).
        while (pathStart > 0 && !text.at(pathStart - 1).isSpace()) {
            --pathStart;
        }
        const QString lead = text.left(pathStart);
        const int room = width - metrics.horizontalAdvance(lead);
        // The path is shortened only when more than a "W…W" fits beside the lead; otherwise the
        // whole text is cut at its end.
        if (room > metrics.horizontalAdvance(QStringLiteral("W…W"))) {
            return lead + metrics.elidedText(text.mid(pathStart), Qt::ElideMiddle, room);
        }
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

} // namespace kavetra
