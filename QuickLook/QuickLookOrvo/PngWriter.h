// A lean PNG encoder for the preview picture: 8-bit RGBA rows without filtering, deflated at
// the fastest level, eight bands of rows side by side. Qt's own writer spends most of a
// preview's time on a 640 x 480 picture. Safe on any thread.
#pragma once

#include <QByteArray>
#include <QImage>

QByteArray EncodePng(const QImage &picture);
