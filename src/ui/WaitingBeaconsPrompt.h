#pragma once

class QWidget;

namespace kavetra {

class LiveFeed;

// Before the window closes: when received beacons still wait for the KISS log, tries the log
// once more and then asks whether to write them to a file the user chooses, close without them
// or not close. True when the window may close.
bool settleWaitingBeacons(QWidget* parent, LiveFeed& feed);

} // namespace kavetra
