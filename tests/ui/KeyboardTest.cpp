/*
 * Drives the shown, active main window with real key clicks, sent to the focused widget or else to
 * the window. The tests check where focus, the selected channel and the current record go. They
 * walk arrow keys from every visible selector and Tab once round the window, step through 300
 * records from several focus positions and inside a value box, and check the Ctrl+O and Ctrl+Q
 * shortcuts and the non-modal F1 help box.
 */
#include "support/WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>

#include <set>

namespace kavetra {
namespace {

class Keyboard : public test::WindowTest {
protected:
    Keyboard() {
        // Shown and made active so keyboard focus and key clicks reach its widgets.
        window().show();
        QApplication::setActiveWindow(&window());
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        // With no focused widget, the key goes to the window itself.
        QTest::keyClick(target != nullptr ? target : &window(), static_cast<Qt::Key>(key),
                        modifiers);
    }
    void focus(QWidget* widget) {
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), widget);
    }
};

TEST_F(Keyboard, ArrowKeysAndTabNeverReachTheHiddenChannel) {
    appendMany(3);
    view().updateAfterBeaconFile();
    QWidget* hiddenSelector = selector(21);
    QWidget* hiddenBox = box(21);
    // From every visible selector, up and down as far as they go.
    for (int start = 0; start < channelCount; ++start) {
        // Channel 21's selector and box are hidden, so no walk starts there.
        if (start == 21) {
            continue;
        }
        focus(selector(start));
        for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right}) {
            // After every press, neither the focus nor the selected channel may be channel 21.
            for (int n = 0; n < 12; ++n) {
                press(key);
                ASSERT_NE(QApplication::focusWidget(), hiddenSelector) << start;
                ASSERT_NE(state().selectedChannel, 21) << start;
            }
        }
    }
    EXPECT_FALSE(selector(21)->isChecked());

    // Tab goes round the window once: the hidden row and the working controls are never met,
    // and the value boxes come panel by panel as they are seen.
    focus(view().tcpSwitch());
    std::vector<QWidget*> met;
    for (int n = 0; n < 120; ++n) {
        press(Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, hiddenSelector);
        ASSERT_NE(now, hiddenBox);
        // Each focused widget's top-left corner must lie inside the window.
        ASSERT_TRUE(
            QRect(QPoint(0, 0), window().size()).contains(now->mapTo(&window(), QPoint(0, 0))))
            << now->objectName().toStdString();
        if (now == view().tcpSwitch()) {
            break;
        }
        met.push_back(now);
    }
    std::vector<QString> boxes;
    for (QWidget* widget : met) {
        // Value boxes are recognised by their Text1(n) object names, and the walk must meet
        // exactly 34 of them.
        if (widget->objectName().startsWith("Text1(")) {
            boxes.push_back(widget->objectName());
        }
    }
    ASSERT_EQ(boxes.size(), 34u);
    // AIS 1 from its top row, then AIS 2, EPS, COM, ADCS1, ADCS2 left to right.
    EXPECT_EQ(boxes.front(), "Text1(31)");
    EXPECT_EQ(boxes[6], "Text1(14)");
    EXPECT_EQ(boxes[12], "Text1(6)");
    EXPECT_EQ(boxes[20], "Text1(7)"); // the uptime, below the others
    EXPECT_EQ(boxes[21], "Text1(0)");
    EXPECT_EQ(boxes[27], "Text1(16)");
    EXPECT_EQ(boxes.back(), "Text1(34)");
}

TEST_F(Keyboard, RecordKeysStepThroughTheStoreExceptInAValueBox) {
    appendMany(300);
    view().updateAfterBeaconFile();
    struct Step {
        int key;
        const char* counter;
    };
    // Starting at record 1: Right goes to 2, and PageDown moves 100 to 102 and 202, then stops at
    // 300 instead of 302. Left goes to 299 and PageUp back 100 to 199. Home and End jump to the
    // ends, and Left or PageUp at record 1 stay there.
    const Step steps[] = {
        {Qt::Key_Right, "#2 / 300"},      {Qt::Key_PageDown, "#102 / 300"},
        {Qt::Key_PageDown, "#202 / 300"}, {Qt::Key_PageDown, "#300 / 300"},
        {Qt::Key_Left, "#299 / 300"},     {Qt::Key_PageUp, "#199 / 300"},
        {Qt::Key_Home, "#1 / 300"},       {Qt::Key_Left, "#1 / 300"},
        {Qt::Key_PageUp, "#1 / 300"},     {Qt::Key_End, "#300 / 300"},
    };
    // Wherever the focus is: a selector, the switch, the navigator, nowhere.
    for (QWidget* start : std::initializer_list<QWidget*>{selector(8), view().tcpSwitch(),
                                                          view().navigator(), nullptr}) {
        view().moveNavigator(1);
        if (start != nullptr) {
            focus(start);
        } else {
            // Focus goes to the window and is then cleared, so no widget has focus for the last
            // round.
            window().setFocus();
            QApplication::focusWidget()->clearFocus();
        }
        for (const Step& step : steps) {
            press(step.key);
            EXPECT_EQ(counter(), step.counter)
                << (start != nullptr ? start->objectName().toStdString() : "no focus");
            // box(0) must show the counter's number: the text between # and the first space, so
            // "102" from "#102 / 300".
            EXPECT_EQ(box(0)->text().toStdString(),
                      std::string(step.counter).substr(1, std::string(step.counter).find(' ') - 1));
        }
        EXPECT_EQ(state().selectedChannel, 15); // Left and Right never change the channel
    }

    // In a value box the keys edit the text.
    view().moveNavigator(5);
    // Inside a value box the four keys move the text cursor, so the counter stays at #5.
    focus(box(8));
    for (int key : {Qt::Key_Left, Qt::Key_Home, Qt::Key_End, Qt::Key_Right}) {
        press(key);
    }
    EXPECT_EQ(counter(), "#5 / 300");
}

TEST_F(Keyboard, ShortcutsOpenQuitAndHelp) {
    EXPECT_EQ(window().actions().openKissFile->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(window().actions().exit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    QString filter;
    window().fileCommands()->setChooser(
        [&filter](const QString& given, const QString&) -> std::optional<QStringList> {
            filter = given;
            return std::nullopt;
        });
    focus(selector(3));
    // Ctrl+O works with focus on a selector and starts the KISS command, as its filter shows.
    press(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(filter, "KISS Files (*.kss);;All Files (*)");

    press(Qt::Key_F1);
    auto* help = window().findChild<QMessageBox*>("HelpBox");
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    // Not modal, so the window stays usable while the help is open.
    EXPECT_FALSE(help->isModal());
    EXPECT_TRUE(help->text().contains("Page Up"));
    EXPECT_TRUE(help->text().contains("window.md")) << help->text().toStdString();
    help->close();
}

} // namespace
} // namespace kavetra
