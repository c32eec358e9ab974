// The picture sizes the page sheets offer, by the tag of their size choice (any other tag:
// 0 x 0, which no sheet offers). Plain data; safe on any thread.
#pragma once

#include <QSize>

namespace PageSizes {

inline QSize pictureSize(int tag)
{
    constexpr int kSizes[][2] = {{480, 480}, {640, 480}, {800, 600}, {1024, 768}};
    return tag >= 0 && tag < 4 ? QSize(kSizes[tag][0], kSizes[tag][1]) : QSize(0, 0);
}

} // namespace PageSizes
