/*
 * Notes Shift and right-button presses from every event the filter sees and hands each out once: a
 * press sets a flag, a release clears it, and takeShiftOrRightPress reads both and clears them.
 */
#include "ui/KeyPressNote.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace kavetra {

KeyPressNote::KeyPressNote(QObject* parent) : QObject(parent) {}

bool KeyPressNote::takeShiftOrRightPress() {
    // Either one is enough, and both are cleared even when neither was set.
    const bool pressed = m_shiftPressed || m_rightButtonPressed;
    m_shiftPressed = false;
    m_rightButtonPressed = false;
    return pressed;
}

bool KeyPressNote::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeat presses of a key held down are not new presses.
        if (key->key() == Qt::Key_Shift && !key->isAutoRepeat()) {
            // Auto-repeat is skipped, so after a take a Shift still held stays unnoted until it is
            // released and pressed again.
            m_shiftPressed = event->type() == QEvent::KeyPress;
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            // A double-click counts as a press; only the release clears the flag.
            m_rightButtonPressed = event->type() != QEvent::MouseButtonRelease;
        }
        break;
    }
    default:
        break;
    }
    // The base filter lets every event pass on; the note never consumes one.
    return QObject::eventFilter(watched, event);
}

} // namespace kavetra
