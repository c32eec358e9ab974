#include "platform/PackageImageReader.h"

#include "platform/ImageCodec.h"

#include <QFile>

namespace {

// Asking every image plugin whether it reads the file loads them all, which costs a short-lived
// program more than decoding a few previews: the common formats are told by their first bytes.
QByteArray formatBySignature(const QByteArray &head)
{
    if (head.startsWith("\xFF\xD8\xFF"))
        return QByteArrayLiteral("jpeg");
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return QByteArrayLiteral("png");
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return QByteArrayLiteral("gif");
    if (head.startsWith(QByteArrayView("II*\0", 4)) || head.startsWith(QByteArrayView("MM\0*", 4)))
        return QByteArrayLiteral("tiff");
    return {};
}

} // namespace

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
    const QByteArray known = formatBySignature(device->peek(8));
    if (!known.isEmpty()) {
        // With detection on, Qt would still ask each plugin in turn before the named one.
        imageReader.setFormat(known);
        imageReader.setAutoDetectImageFormat(false);
    } else if (!imageReader.canRead())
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
