/*
 * Keeps the record position in a scroll bar whose value is the 1-based record number, and reports
 * each user or programmatic move through changed(). m_maximum holds the real record count, 0 when
 * empty, while the bar never drops below the range 1..1. moveTo and step clamp into 1..m_maximum,
 * and the quiet setters block the bar's signals so the caller shows the record itself.
 */
#include "ui/RecordNavigator.h"

#include "core/view/RecordViewRules.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>

namespace kavetra {

RecordNavigator::RecordNavigator(QScrollBar& bar, QLineEdit& counter, QObject* parent)
    : QObject(parent), m_bar(bar), m_counter(counter) {
    m_bar.setRange(1, 1);
    m_bar.setValue(1);
    m_bar.setSingleStep(1);
    m_bar.setPageStep(1);
    // A drag changes the record when the thumb is let go, not on every pixel.
    m_bar.setTracking(false);
    connect(&m_bar, &QScrollBar::valueChanged, this, &RecordNavigator::changed);
}

void RecordNavigator::setMaximum(int maximum) {
    // Set first: a position beyond the new maximum moves, and whoever hears of it reads it.
    m_maximum = maximum;
    // A maximum of 0 leaves the bar at 1..1, because the bar's maximum is never set below its
    // minimum.
    m_bar.setMaximum(std::max(maximum, m_bar.minimum()));
}

int RecordNavigator::position() const {
    return m_bar.value();
}

void RecordNavigator::setPositionQuietly(int n) {
    const QSignalBlocker blocker(m_bar);
    m_bar.setValue(n);
}

void RecordNavigator::reset() {
    const QSignalBlocker blocker(m_bar);
    m_maximum = 0;
    m_bar.setRange(1, 1);
    m_bar.setValue(1);
}

void RecordNavigator::moveTo(int n) {
    if (m_maximum <= 0) {
        return;
    }
    n = std::clamp(n, 1, m_maximum);
    // setValue with the current value emits no valueChanged, so the signal is sent here to keep
    // the rule that every move is followed by changed().
    if (n == position()) {
        emit changed();
        return;
    }
    // valueChanged tells.
    m_bar.setValue(n);
}

bool RecordNavigator::step(int key) {
    const int at = position();
    int target = 0;
    switch (key) {
    case Qt::Key_Left:
        target = at - 1;
        break;
    case Qt::Key_Right:
        target = at + 1;
        break;
    case Qt::Key_PageUp:
        // From record 50, Page Up aims at -50 and moveTo clamps it to 1; End with no records
        // reaches moveTo's early return.
        target = at - 100;
        break;
    case Qt::Key_PageDown:
        target = at + 100;
        break;
    case Qt::Key_Home:
        target = 1;
        break;
    case Qt::Key_End:
        target = m_maximum;
        break;
    default:
        return false;
    }
    moveTo(target);
    return true;
}

void RecordNavigator::setCounter(int at, int maximum) {
    m_counter.setText(QString::fromStdString(counterText(at, maximum)));
}

void RecordNavigator::clearCounter() {
    m_counter.clear();
}

bool RecordNavigator::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keys with Shift, Control or other modifiers, and keys step does not know, go on to the
        // watched control; handled keys are consumed.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            if (step(key->key())) {
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kavetra
