/*
 * Builds a multipart/form-data body from an ordered parameter list, posts it in one blocking
 * request and turns the answer into a data list. executeWebService runs the chain: post sends what
 * generateFormData built, createDataListWithData opens the bytes, and the head of that list gives
 * the code returned. A failure travels along as an empty optional or a null pointer. The deadline
 * is the one piece of shared state.
 */
#include "publish/HTTPEngine.h"

#include "platform/HttpRequest.h"
#include "platform/InputLimits.h"
#include "platform/PackageFile.h"
#include "store/DataListHandle.h"

#include <QFile>
#include <QUuid>
#include <atomic>

namespace {

// Atomic because posts on several threads may read it while setTimeoutMilliseconds writes it.
std::atomic<int> timeoutMs{HTTPEngine::kDefaultTimeoutMs};

// A name goes between double quotes in a header line: a quote or a line break in it would
// end the header early, so they are percent-encoded as browsers do.
QByteArray quotedName(const QString &name)
{
    QByteArray bytes = name.toUtf8();
    // The name a"b goes out as a%22b; a percent sign already in the name is left alone.
    bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return bytes;
}

QByteArray valueText(const QVariant &value)
{
    return value.toString().toUtf8();
}

} // namespace

void HTTPEngine::setTimeoutMilliseconds(int milliseconds)
{
    timeoutMs = milliseconds > 0 ? milliseconds : kDefaultTimeoutMs;
}

QByteArray HTTPEngine::generateFormData(const Parameters &parameters, const QByteArray &boundary)
{
    QByteArray body;
    for (const auto &[name, value] : parameters) {
        body += "--" + boundary + "\r\n";
        // The variant's type decides, not its text: a path given as a QString is sent as text, not
        // as a file.
        if (value.typeId() == QMetaType::QUrl) {
            const QUrl url = value.toUrl();
            if (url.isLocalFile()) {
                const QString path = url.toLocalFile();
                body += "Content-Disposition: form-data; name=\"" + quotedName(name) +
                        "\"; filename=\"" + quotedName(url.fileName()) + "\"\r\n";
                body += "Content-Type: application/octet-stream\r\n\r\n";
                // Unreadable, a pipe or a device: an empty part.
                QByteArray bytes;
                if (PackageFile::open(path).readAll(&bytes, InputLimits::kServerFile))
                    body += bytes;
            }
        } else {
            body += "Content-Disposition: form-data; name=\"" + quotedName(name) + "\"\r\n\r\n";
            body += valueText(value);
        }
        // This line break belongs to the delimiter that follows, so it does not become part of the
        // value.
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

std::optional<QByteArray> HTTPEngine::post(const QString &url, const Parameters &parameters)
{
    // Nothing scans the parts for the boundary; a fresh random UUID makes a match inside a file's
    // bytes practically impossible.
    const QByteArray boundary = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    HttpRequest request{QUrl(url)};
    request.setTimeout(timeoutMs);
    request.setConnectTimeout(timeoutMs);
    request.addHeader("Cache-Control", "no-cache");
    const HttpRequest::Response response = request.postRaw(
        generateFormData(parameters, boundary), "multipart/form-data; boundary=" + boundary);
    // An HTTP error page still counts as a reply here; createDataListWithData turns it down for
    // want of a plist.
    if (!response.error.isEmpty() || response.statusCode == 0)
        return std::nullopt;
    return response.body;
}

std::unique_ptr<DataListHandle>
HTTPEngine::createDataListWithData(const std::optional<QByteArray> &reply)
{
    if (!reply || !reply->contains("<plist") || !reply->contains("</plist>"))
        return nullptr;
    auto list = std::make_unique<DataListHandle>();
    if (!list->openFromData(*reply))
        return nullptr;
    return list;
}

int HTTPEngine::executeWebService(const QString &url, const Parameters &parameters)
{
    const std::unique_ptr<DataListHandle> list = createDataListWithData(post(url, parameters));
    if (!list)
        return kNoDataList;
    // Checked before ErrorCode, since a foreign plist without that entry would otherwise read as
    // 0.
    if (list->getHead(QStringLiteral("Format")) != QLatin1String(kReplyFormat))
        return kOtherFormat;
    return list->getHead(QStringLiteral("ErrorCode")).toInt();
}
