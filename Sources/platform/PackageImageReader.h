// A Qt image reader on a file opened by PackageFile: it reads the checked descriptor, never the
// name, with the orientation left to the album and the allocation limit raised to fit large
// photos. A refused file reads as a null picture, and why() says why. One object per read;
// any thread.
#pragma once

#include "platform/PackageFile.h"

#include <QImage>
#include <QImageReader>
#include <QSize>
#include <memory>

class PackageImageReader
{
public:
    explicit PackageImageReader(const FileSource &source);
    ~PackageImageReader();
    PackageImageReader(const PackageImageReader &) = delete;
    PackageImageReader &operator=(const PackageImageReader &) = delete;

    bool isOpen() const { return device != nullptr; }
    // Why the file was refused; the reader's error once it was opened.
    QString why() const;
    QImageReader &reader() { return imageReader; }
    QSize size() { return isOpen() ? imageReader.size() : QSize(); }
    QImage read() { return isOpen() ? imageReader.read() : QImage(); }

    // The picture fitted into a box of side pixels (decoded at that scale where the format
    // allows), or whole when side is 0.
    static QImage readFitted(const FileSource &source, int side);

private:
    QString refusal;
    std::unique_ptr<QFile> device;
    QImageReader imageReader;
};
