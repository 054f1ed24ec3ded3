#pragma once

#include <QObject>

namespace kavetra {

// Tells whether Shift or the right mouse button was pressed since the previous query and is
// still down. Installed on the application, it sees every key and button press of the
// program; a key held down since before an earlier query does not count again.
class KeyPressNote : public QObject {
    Q_OBJECT
public:
    explicit KeyPressNote(QObject* parent = nullptr);

    // True when Shift or the right button went down since the previous call and has not been
    // released since; clears the note either way.
    bool takeShiftOrRightPress();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_shiftPressed = false;
    bool m_rightButtonPressed = false;
};

} // namespace kavetra
