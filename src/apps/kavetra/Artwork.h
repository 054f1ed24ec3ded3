#pragma once

#include <QIcon>
#include <QImage>

namespace kavetra {

// A small satellite with two solar wings and its antennas, drawn in greys on white: the
// picture of the About window.
QImage satellitePicture(QSize size);

// The program's icon: the same satellite on a dark rounded square.
QImage iconImage(int size);
QIcon applicationIcon();

} // namespace kavetra
