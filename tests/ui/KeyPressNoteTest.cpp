/*
 * Checks KeyPressNote as an application-wide event filter. takeShiftOrRightPress reports, and
 * clears, a Shift key or right mouse button pressed since the previous query and still held at
 * query time. A left button, an auto-repeat after a query and a press already released do not
 * count.
 */
#include "ui/KeyPressNote.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace kavetra {
namespace {

// Events sent to a widget pass the application's filters, as real input does.
class KeyPressNoteTest : public ::testing::Test {
protected:
    // Installed on qApp for each test and removed afterwards, so no filter outlives its fixture's
    // m_note.
    void SetUp() override { qApp->installEventFilter(&m_note); }
    void TearDown() override { qApp->removeEventFilter(&m_note); }

    void key(QEvent::Type type, bool autoRepeat = false) {
        QKeyEvent event(type, Qt::Key_Shift, Qt::ShiftModifier, QString(), autoRepeat);
        QApplication::sendEvent(&m_widget, &event);
    }
    void mouse(QEvent::Type type, Qt::MouseButton button) {
        const QPointF at(5, 5);
        // A release carries no held buttons, and a press carries its own button.
        QMouseEvent event(type, at, m_widget.mapToGlobal(at), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                          Qt::NoModifier);
        QApplication::sendEvent(&m_widget, &event);
    }

    KeyPressNote m_note;
    QWidget m_widget;
};

TEST_F(KeyPressNoteTest, APressSinceThePreviousQueryCountsOnce) {
    EXPECT_FALSE(m_note.takeShiftOrRightPress());
    key(QEvent::KeyPress);
    EXPECT_TRUE(m_note.takeShiftOrRightPress());
    // Still held down, but pressed before the previous query.
    key(QEvent::KeyPress, /*autoRepeat=*/true);
    // The query has cleared the press, so the auto-repeated event does not count again.
    EXPECT_FALSE(m_note.takeShiftOrRightPress());
}

TEST_F(KeyPressNoteTest, AKeyReleasedBeforeTheQueryDoesNotCount) {
    key(QEvent::KeyPress);
    key(QEvent::KeyRelease);
    EXPECT_FALSE(m_note.takeShiftOrRightPress());
}

TEST_F(KeyPressNoteTest, TheRightButtonCountsLikeShiftTheLeftDoesNot) {
    mouse(QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_FALSE(m_note.takeShiftOrRightPress());
    mouse(QEvent::MouseButtonPress, Qt::RightButton);
    EXPECT_TRUE(m_note.takeShiftOrRightPress());
    EXPECT_FALSE(m_note.takeShiftOrRightPress());
    mouse(QEvent::MouseButtonPress, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, Qt::RightButton);
    // Pressed and released before the query, so it is not counted, just like the released key.
    EXPECT_FALSE(m_note.takeShiftOrRightPress());
}

} // namespace
} // namespace kavetra
