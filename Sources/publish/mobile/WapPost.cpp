/*
 * Builds the multipart/form-data body for a picture upload. bodyForFile() reads the file and
 * passes its bytes to body(), which makes the final check on size and content before joining the
 * parts.
 */
#include "publish/mobile/WapPost.h"

#include <QFile>
#include <QFileInfo>

namespace WapPost {

namespace {

// A part starts with two hyphens plus the boundary, while contentType() names the boundary without
// them.
QByteArray delimiterLine()
{
    return QByteArrayLiteral("--") + kBoundary + QByteArrayLiteral("\r\n");
}

} // namespace

QByteArray contentType()
{
    return QByteArrayLiteral("multipart/form-data; boundary=") + kBoundary;
}

std::optional<QByteArray> body(const QByteArray &picture, const QString &language)
{
    if (picture.isEmpty() || picture.size() > kMaxPictureBytes ||
        picture.contains(QByteArrayLiteral("--") + kBoundary))
        return std::nullopt;
    const QByteArray delimiter = delimiterLine();
    QByteArray out;
    out.reserve(picture.size() + 512);
    out += delimiter;
    out += "Content-Disposition: form-data; name=\"file\"; filename=\"file.jpg\"\r\n";
    out += "Content-Type: image/pjpeg\r\n\r\n";
    out += picture;
    out += "\r\n";
    out += delimiter;
    out += "Content-Disposition: form-data; name=\"language\"\r\n\r\n";
    out += language.toUtf8();
    out += "\r\n";
    out += delimiter;
    out += "Content-Disposition: form-data; name=\"pro\"\r\n\r\n";
    out += "1\r\n";
    out += QByteArrayLiteral("--") + kBoundary + QByteArrayLiteral("--\r\n");
    return out;
}

std::optional<QByteArray> bodyForFile(const QString &path, const QString &language)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxPictureBytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asks for one byte past the limit: a file that grew after the size check arrives as 655361
    // bytes and body() refuses it, as it does the empty result of a failed read.
    const QByteArray bytes = file.read(kMaxPictureBytes + 1);
    return body(bytes, language);
}

} // namespace WapPost
