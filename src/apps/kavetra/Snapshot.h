#pragma once

#include <QString>

#include <memory>

namespace kavetra {

struct Configuration;
class MainWindow;

// --snapshot: a picture of the window as start-up leaves it, saved as PNG, and the program
// ends. Taken unattended, it must never wait for a click: from its making on, every message of
// the window goes to standard error (the configuration's problems at once), and the exit status
// is 0 only when nothing had to be told and the picture was saved.
class Snapshot {
public:
    Snapshot(MainWindow& window, const Configuration& configuration, QString path);

    // Runs the event loop until the picture is taken: once start-up is over (whatever it let
    // the loop do meanwhile, the picture waits for this call). The program's exit status.
    int exec();

private:
    MainWindow& m_window;
    QString m_path;
    std::shared_ptr<bool> m_clean = std::make_shared<bool>(true);
};

} // namespace kavetra
