#pragma once

#include "ui/HistoryChart.h"
#include "ui/Lamp.h"
#include "ui/MainWindow.h"
#include "ui/RecordView.h"

#include "ui/FileCommands.h"
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace kavetra::test {

// A main window as start-up leaves it, and short ways to its controls by their names.
class WindowTest : public ::testing::Test {
protected:
    WindowTest() : m_window(std::make_unique<MainWindow>()) {
        // The folders and recent loads of the tests stay out of the user's settings.
        m_window->fileCommands()->setSettingsFile(m_settings.filePath("kavetra.conf"));
        view().resetView();
    }

    MainWindow& window() { return *m_window; }
    RecordView& view() { return *m_window->recordView(); }
    ProgramState& state() { return m_window->state(); }
    HistoryChart& chart() { return *view().chart(); }

    template <typename Widget = QWidget> Widget* control(const QString& name) {
        auto* widget = m_window->findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QLineEdit* box(int channel) {
        return control<QLineEdit>(QStringLiteral("Text1(%1)").arg(channel));
    }
    QRadioButton* selector(int channel) {
        return control<QRadioButton>(QStringLiteral("Option1(%1)").arg(channel));
    }
    QLabel* label(const char* name) { return control<QLabel>(QLatin1String(name)); }
    QColor lamp(int number) {
        return control<Lamp>(QStringLiteral("Shape%1").arg(number))->colour();
    }
    QString counter() { return control<QLineEdit>(QStringLiteral("Text2"))->text(); }
    QString frameCaption() {
        return control<QWidget>(QStringLiteral("Frame1"))->property("title").toString();
    }

    // Appends a record with the given texts; channel i holds 1000 i + n for record n.
    TelemetryRecord& append(const std::string& rx = "2020-12-18 10:00:05.678 UTC",
                            const std::string& rtc = "2020-12-18 10:00:00",
                            const std::string& flags = "00111111") {
        TelemetryRecord* record = state().store.appendRecord();
        EXPECT_NE(record, nullptr);
        const int n = state().store.recordCount();
        for (int i = 0; i < channelCount; ++i) {
            record->channelValues[static_cast<size_t>(i)] = 1000.0 * i + n;
        }
        record->rxTimeText = rx;
        record->rtcText = rtc;
        record->subsystemFlags = flags;
        return *record;
    }
    void appendMany(int count) {
        for (int n = 0; n < count; ++n) {
            append();
        }
    }

    // Lets the window handle its events until `done` holds (false after 30 s).
    static bool eventually(const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > 30000) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        return true;
    }
    // Live beacons that the view has caught up with.
    bool liveShown() {
        return eventually([this] { return !view().liveUpdatePending(); });
    }

private:
    QTemporaryDir m_settings;
    std::unique_ptr<MainWindow> m_window;
};

} // namespace kavetra::test

QT_BEGIN_NAMESPACE
// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
