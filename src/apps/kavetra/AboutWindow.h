#pragma once

#include <QWidget>

namespace kavetra {

// The "Info" window: the program's title, its version and a picture of the satellite. It is
// modeless; the main window stays usable while it is open.
class AboutWindow : public QWidget {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    // Shows the one About window of the main window, opening it when it is not open.
    static AboutWindow* showFor(QWidget* mainWindow);
};

} // namespace kavetra
