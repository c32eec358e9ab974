#include "platform/PackageImageReader.h"

#include "platform/ImageCodec.h"

#include <QFile>

PackageImageReader::PackageImageReader(const FileSource &source)
{
    PackageFile file = PackageFile::open(source);
    const QByteArray hint = file.suffix().toLower().toLatin1();
    device = file.takeDevice();
    refusal = file.why();
    if (!device)
        return;
    ImageCodec::raiseReaderAllocationLimit();
    // The content decides; the suffix helps only formats that carry no signature.
    imageReader.setDevice(device.get());
    imageReader.setAutoTransform(false);
    if (!imageReader.canRead())
        imageReader.setFormat(hint);
}

PackageImageReader::~PackageImageReader()
{
    imageReader.setDevice(nullptr);
}

QString PackageImageReader::why() const
{
    if (!device)
        return refusal.isEmpty() ? PackageFile::textOf(PackageFile::Refusal::Failed) : refusal;
    return imageReader.errorString();
}

QImage PackageImageReader::readFitted(const FileSource &source, int side)
{
    PackageImageReader picture(source);
    if (!picture.isOpen())
        return QImage();
    const QSize size = picture.size();
    if (side > 0 && size.isValid() && (size.width() > side || size.height() > side))
        picture.reader().setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
    return picture.read();
}
