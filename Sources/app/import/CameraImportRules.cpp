/*
 * Decides whether a camera file is worth downloading and reads the capture date that decision may
 * need. CameraSkipReason() applies its rules in order and stops at the first that matches, while
 * ExifCaptureDate() wraps the camera's bytes in a tiny JPEG and lets JpegWrapper read it. Dates
 * stay text in the EXIF form throughout, so comparing two of them is a string comparison.
 */
#include "app/import/CameraImportRules.h"

#include "store/ImageFileOperations.h"
#include "store/JpegWrapper.h"

#include <QFileInfo>
#include <QLocale>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::uint16_t kDateTimeOriginal = 0x9003;
constexpr std::uint16_t kDateTimeDigitized = 0x9004;

// The first match wins, so the order of the tests decides for a name that fits several. Names that
// fit none share the nonPhoto folder with the videos.
QString placeInAlbum(const QString &name, const AlbumFolders &album)
{
    if (IsRawFile(name))
        return album.raw;
    if (IsStereoImageFile(name))
        return album.stereo;
    if (IsVideoFile(name))
        return album.nonPhoto;
    if (IsJpegFile(name))
        return album.photos;
    return album.nonPhoto;
}

// The smallest JPEG header around an APP1 payload, which the EXIF reader takes as a file.
QByteArray jpegAround(const QByteArray &block)
{
    if (block.startsWith("\xFF\xD8"))
        return block;
    QByteArray payload = block;
    if (!payload.startsWith(QByteArrayLiteral("Exif\0\0")))
        payload.prepend(QByteArrayLiteral("Exif\0\0"));
    // The segment length is a 16-bit field that counts its own two bytes, so the payload may have
    // at most 65533 bytes. One of 300 bytes gets the length 302, stored high byte first as 01 2E.
    if (payload.size() + 2 > 0xFFFF)
        return {};
    const int length = int(payload.size()) + 2;
    QByteArray jpeg("\xFF\xD8\xFF\xE1", 4);
    jpeg.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    jpeg.append("\xFF\xDA\x00\x02", 4);
    jpeg.append("\xFF\xD9", 2);
    return jpeg;
}

QString dateTag(JpegWrapper &reader, std::uint16_t tag)
{
    std::uint16_t format = 0;
    const std::uint8_t *value = nullptr;
    std::uint32_t bytes = 0;
    if (reader.ReadTagValue(tag, &format, &value, &bytes) != 0 ||
        format != JpegWrapper::FMT_STRING || !value)
        return {};
    // The value need not end in a null byte, so the scan stops at its byte count.
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(value),
                                             qstrnlen(reinterpret_cast<const char *>(value), bytes))
                             .trimmed();
    // "yyyy:MM:dd HH:mm:ss" has 19 characters; anything shorter counts as no date.
    return text.size() >= 19 ? text.left(19) : QString();
}

} // namespace

QString CameraOlderThreshold(const QDate &day)
{
    // The C locale keeps the digits plain ASCII, as in EXIF: 5 March 2024 gives "2024:03:05
    // 00:00:00".
    return QLocale::c().toString(day, QStringLiteral("yyyy:MM:dd")) + QStringLiteral(" 00:00:00");
}

CameraSkip CameraSkipReason(const QString &name, const std::function<QString()> &captureDate,
                            const CameraImportOptions &options, const AlbumFolders &album)
{
    if (options.neverDownloadRawFiles && IsRawFile(name))
        return CameraSkip::Raw;
    if (options.neverDownloadVideoFiles && IsVideoFile(name))
        return CameraSkip::Video;
    if (options.neverDownloadOlderFiles && captureDate) {
        const QString date = captureDate();
        // Fixed-width, zero-padded fields make text order the same as time order. A photo taken
        // exactly at midnight equals the threshold and is kept.
        if (!date.isEmpty() && options.olderThreshold > date)
            return CameraSkip::Older;
    }
    if (options.neverDownloadExistingFiles) {
        const QFileInfo there(placeInAlbum(name, album) + QLatin1Char('/') + name);
        // exists() follows links and is false for a dangling one, so the link itself is tested
        // too.
        if (there.exists() || there.isSymLink())
            return CameraSkip::Existing;
    }
    return CameraSkip::None;
}

QString ExifCaptureDate(const QByteArray &exifBlock)
{
    if (exifBlock.isEmpty())
        return {};
    const QByteArray jpeg = jpegAround(exifBlock);
    if (jpeg.isEmpty())
        return {};
    // The reader takes a file: the bytes go into an unnamed one in memory.
    const int fd = ::memfd_create("orvo-exif", MFD_CLOEXEC);
    if (fd < 0)
        return {};
    QString date;
    if (::write(fd, jpeg.constData(), size_t(jpeg.size())) == jpeg.size()) {
        JpegWrapper reader;
        // Opening this path reads from the start of the memory file, although fd stands at the end
        // after the write. fd must stay open until the reader is done.
        const QString path = QStringLiteral("/proc/self/fd/") + QString::number(fd);
        if (reader.OpenFile(path) == 0) {
            date = dateTag(reader, kDateTimeOriginal);
            if (date.isEmpty())
                date = dateTag(reader, kDateTimeDigitized);
            reader.CloseFile();
        }
    }
    ::close(fd);
    return date;
}
