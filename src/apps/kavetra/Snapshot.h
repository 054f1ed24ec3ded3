#pragma once

#include <QString>

namespace kavetra {

struct Configuration;
class MainWindow;

// --snapshot: a picture of the window as start-up leaves it, saved as PNG, and the program
// ends. Taken unattended, it must never wait for a click: from now on every message of the
// window goes to standard error (the configuration's problems at once), and the exit status is
// 0 only when nothing had to be told and the picture was saved. The picture is taken once the
// event loop runs, after everything the start-up does before it.
void takeSnapshotAfterStartUp(MainWindow& window, const Configuration& configuration,
                              const QString& path);

} // namespace kavetra
