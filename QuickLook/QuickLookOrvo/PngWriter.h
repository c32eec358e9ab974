// A lean PNG encoder for the preview picture: 8-bit RGBA rows without filtering, deflated at
// the fastest level in bands of rows side by side. Qt's own writer spends most of a preview's
// time on a 640 x 480 picture. Safe on any thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <thread>
#include <vector>

QByteArray EncodePng(const QImage &picture);

// An encoding begun before the picture is finished: the rows that are final are deflated on
// other threads while the rest is still drawn.
class PngEncoding
{
public:
    PngEncoding() = default;
    PngEncoding(const PngEncoding &) = delete;
    PngEncoding &operator=(const PngEncoding &) = delete;
    ~PngEncoding();

    // Rows [first, height) of picture are final: they are copied now and deflated meanwhile.
    void startBelow(const QImage &picture, int first);
    // The PNG of the finished picture; empty when it cannot be made.
    QByteArray finish(const QImage &picture);

    struct Band
    {
        QByteArray deflated;
        unsigned long adler = 1;
        qsizetype rawSize = 0;
        bool ok = false;
    };

private:
    int _first = -1;
    QSize _size;
    std::vector<Band> _below;
    std::thread _worker;
};
