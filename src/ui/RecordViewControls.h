#pragma once

#include "core/telemetry/ChannelTable.h"
#include "core/view/Rgb.h"

#include <QPalette>
#include <QString>

#include <array>
#include <string_view>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QObject;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QStyle;
class QWidget;

namespace kavetra {

class HistoryChart;
class Lamp;

// The controls of the window's client area, built on `view` in their places, fonts and colours.
// Each carries its traditional name as object name (Text1(7), Option1(7), Shape3, HScroll1, ...)
// so that tests and tools find it. What they show and do is RecordView's.
struct RecordViewControls {
    static constexpr double textPoints = 8.25;

    explicit RecordViewControls(QWidget* view);

    // Tab follows the panels as they are seen; the record keys (`recordKeys`, an event filter)
    // work wherever the focus is, except in a value box, where they edit.
    void setKeyboardOrder(QObject* recordKeys) const;

    QWidget* view;
    QStyle* panelStyle = nullptr;
    std::array<QRadioButton*, channelCount> selectors{};
    std::array<QLineEdit*, channelCount> valueBoxes{};
    std::array<QLabel*, channelCount> unitLabels{};
    QButtonGroup* selectorGroup = nullptr;
    std::array<QGroupBox*, 7> panels{};
    std::array<Lamp*, 6> lamps{};
    Lamp* connectionLamp = nullptr;
    QLabel* connectionStatus = nullptr;
    QCheckBox* tcpSwitch = nullptr;
    QLabel* rtcLabel = nullptr;
    QLabel* rxLabel = nullptr;
    QLabel* differenceLabel = nullptr;
    QGroupBox* chartFrame = nullptr;
    HistoryChart* chart = nullptr;
    QCheckBox* styleBox = nullptr;
    QPushButton* screenshotButton = nullptr;
    QLineEdit* statusLine = nullptr;
    QLineEdit* counter = nullptr;
    QScrollBar* navigator = nullptr;
    // The diagnostic log's and the import list's traditional places, outside the window.
    QPlainTextEdit* diagnosticText = nullptr;
    QListWidget* importList = nullptr;
    QLabel* screenshotPicture = nullptr;

private:
    void buildTopStrip();
    void buildPanels();
    void buildChannelRows();
    void buildClockRows(QWidget* eps);
    void buildChartFrame();
    void buildBottomRow();
    void buildWorkingControls();
};

// The core's Latin-1 text for a control.
QString latin1Text(std::string_view text);
void setPaletteColour(QWidget* widget, QPalette::ColorRole role, Rgb colour);

} // namespace kavetra
