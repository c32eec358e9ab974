/*
 * Serves chosen local files over HTTP on the loopback address, under URLs that begin with a random
 * token. publish and publishFiles record what a token stands for, start listening if need be and
 * return the URL. For a connection, accept gathers bytes until the headers end, answer takes the
 * request line apart, resolve turns token and path into a file on disk, and sendFile streams it.
 * One request is answered per connection, which is then closed. The work is driven by socket
 * signals, so the thread needs a running event loop.
 */
#include "platform/PreviewServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace {

// A connection that has sent more than this without the blank line that ends the headers is
// answered with 400.
constexpr qsizetype kMaxRequest = 16 * 1024;
// Both the size of one read and the backlog above which reading pauses, so about two chunks, 512
// KiB, wait in the socket at most.
constexpr qint64 kChunk = 256 * 1024;

QByteArray contentType(const QString &path)
{
    static const QHash<QString, QByteArray> types{
        {QStringLiteral("html"), "text/html; charset=utf-8"},
        {QStringLiteral("htm"), "text/html; charset=utf-8"},
        {QStringLiteral("css"), "text/css; charset=utf-8"},
        {QStringLiteral("js"), "text/javascript; charset=utf-8"},
        {QStringLiteral("json"), "application/json"},
        {QStringLiteral("xml"), "application/xml"},
        {QStringLiteral("plist"), "application/xml"},
        {QStringLiteral("txt"), "text/plain; charset=utf-8"},
        {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("m4v"), "video/mp4"},
        {QStringLiteral("mp4"), "video/mp4"},
        {QStringLiteral("swf"), "application/x-shockwave-flash"},
        {QStringLiteral("wasm"), "application/wasm"},
        {QStringLiteral("kml"), "application/vnd.google-earth.kml+xml"},
    };
    // The last suffix decides, in any letter case: IMG.JPG is image/jpeg, while an unlisted one
    // falls back to plain bytes.
    return types.value(QFileInfo(path).suffix().toLower(), "application/octet-stream");
}

void reply(QTcpSocket *socket, const QByteArray &status)
{
    // The status doubles as the body, and the length counts its newline: "404 Not Found" gives 14.
    const QByteArray body = status + "\n";
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Closing waits until the queued bytes are written, so the reply still goes out.
    socket->disconnectFromHost();
}

// Writes the file in chunks as the socket drains, so a large clip is never read whole.
void sendFile(QTcpSocket *socket, const QString &path)
{
    // Shared with the lambda below, which keeps the file open until the connection to the signal
    // goes away with the socket.
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        reply(socket, "404 Not Found");
        return;
    }
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + contentType(path) +
                  "\r\nContent-Length: " + QByteArray::number(file->size()) +
                  "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n");
    auto more = [socket, file] {
        // Returning here loses nothing: the backlog still has to drain, and bytesWritten then
        // calls this again.
        if (socket->bytesToWrite() > kChunk)
            return;
        const QByteArray bytes = file->read(kChunk);
        if (bytes.isEmpty()) {
            socket->disconnectFromHost();
            return;
        }
        socket->write(bytes);
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
    // The first chunk is queued by hand; an empty file closes the connection right here, after its
    // headers.
    more();
}

} // namespace

PreviewServer::PreviewServer(QObject *parent) : QObject(parent), server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &PreviewServer::accept);
}

PreviewServer::~PreviewServer() = default;

PreviewServer &PreviewServer::shared()
{
    // The application object is the parent and deletes the server, so make the first call once
    // that object exists and none after it is gone.
    static PreviewServer *instance = new PreviewServer(QCoreApplication::instance());
    return *instance;
}

bool PreviewServer::listen()
{
    // Port 0 lets the system pick a free port, so port() is meaningful only after this succeeds.
    // Repeated calls keep the port already held.
    return server->isListening() || server->listen(QHostAddress::LocalHost, 0);
}

quint16 PreviewServer::port() const
{
    return server->serverPort();
}

namespace {

QString newToken()
{
    // Base 36 yields digits and lower-case letters, so a token holds no slash and needs no
    // escaping in a URL.
    return QString::number(QRandomGenerator::system()->generate64(), 36) +
           QString::number(QRandomGenerator::system()->generate64(), 36);
}

// The canonical path of relative inside folder, or empty: no empty, "." or ".." segment, and
// a link is followed only to a file that still lies inside the folder.
QString insideFolder(const QString &folder, const QString &relative)
{
    if (relative.isEmpty())
        return QString();
    const QStringList parts = relative.split(QLatin1Char('/'));
    for (const QString &part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
            part.contains(QChar(u'\0')))
            return QString();
    const QString real = QFileInfo(folder + QLatin1Char('/') + relative).canonicalFilePath();
    // The slash added to the prefix matters: without it /data/album2/x.jpg would pass as lying
    // inside /data/album.
    if (real.isEmpty() || !real.startsWith(folder + QLatin1Char('/')) || !QFileInfo(real).isFile())
        return QString();
    return real;
}

} // namespace

QUrl PreviewServer::urlOf(const QString &token, const QString &file) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    // The path is given unescaped; QUrl escapes characters such as a question mark in a file name,
    // and answer decodes them again.
    url.setPath(QLatin1Char('/') + token + QLatin1Char('/') + file);
    return url;
}

// Publishing the same folder again returns the same token, so earlier URLs go on working. The file
// is not looked at here; if it is missing, the request gets a 404.
QUrl PreviewServer::publish(const QString &folder, const QString &file)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || !listen())
        return QUrl();
    QString token;
    // Entries made by publishFiles have an empty folder and so never match.
    for (auto it = published.cbegin(); it != published.cend(); ++it)
        if (it.value().folder == canonical)
            token = it.key();
    if (token.isEmpty()) {
        token = newToken();
        published.insert(token, Published{canonical, {}, {}});
    }
    return urlOf(token, file);
}

// All or nothing: a missing file or an unusable mount name returns an empty URL before anything is
// recorded. Unlike publish, each successful call gets a new token. The URL leads to the first
// file.
QUrl PreviewServer::publishFiles(const QStringList &files, const QHash<QString, QString> &folders)
{
    Published entry;
    for (const QString &file : files) {
        const QFileInfo info(file);
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty() || !QFileInfo(canonical).isFile())
            return QUrl();
        // The key is the name as passed in, even for a link, while the value is the file the link
        // leads to.
        entry.files.insert(info.fileName(), canonical);
    }
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        const QString canonical = QFileInfo(it.value()).canonicalFilePath();
        // resolve takes the text before the first slash as the mount name, so a name with a slash
        // could never be matched.
        if (canonical.isEmpty() || it.key().isEmpty() || it.key().contains(QLatin1Char('/')))
            return QUrl();
        entry.mounts.insert(it.key(), canonical);
    }
    if (files.isEmpty() || !listen())
        return QUrl();
    const QString token = newToken();
    published.insert(token, entry);
    return urlOf(token, QFileInfo(files.first()).fileName());
}

void PreviewServer::accept()
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        // Deleting the socket also drops the lambdas connected to it, and with them the request
        // buffer and an open file.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Headers may arrive in several pieces, so this state outlives a single readyRead and is
        // shared by the calls for one socket.
        struct Pending
        {
            QByteArray bytes;
            bool answered = false;
        };
        auto request = std::make_shared<Pending>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            // Read even when the answer has been given, so that later bytes are taken off the
            // socket and discarded.
            const QByteArray arrived = socket->readAll();
            if (request->answered)
                return;
            request->bytes += arrived;
            if (request->bytes.contains("\r\n\r\n")) {
                request->answered = true;
                answer(socket, request->bytes);
            } else if (request->bytes.size() > kMaxRequest) {
                request->answered = true;
                reply(socket, "400 Bad Request");
            }
        });
    }
}

void PreviewServer::answer(QTcpSocket *socket, const QByteArray &request)
{
    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
    if (line.size() != 3 || !line[1].startsWith('/')) {
        reply(socket, "400 Bad Request");
        return;
    }
    if (line[0] != "GET") {
        reply(socket, "405 Method Not Allowed");
        return;
    }
    QByteArray target = line[1];
    // Cut before decoding, so an escaped question mark (%3F) stays part of the file name.
    if (const qsizetype query = target.indexOf('?'); query >= 0)
        target.truncate(query);
    // Decoding comes before the split and the segment checks, so %2F counts as a slash and %2e%2e
    // is seen as "..". For /k3x/css/main.css the token is k3x and the rest css/main.css.
    const QString path = QUrl::fromPercentEncoding(target.mid(1));
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString file = slash < 0 ? QString() : resolve(path.left(slash), path.mid(slash + 1));
    if (file.isEmpty())
        reply(socket, "404 Not Found");
    else
        sendFile(socket, file);
}

// An unknown token, a bad path and a missing file all give an empty string, which answer turns
// into the same 404.
QString PreviewServer::resolve(const QString &token, const QString &relative) const
{
    const auto found = published.constFind(token);
    if (found == published.constEnd() || relative.isEmpty())
        return QString();
    // A non-empty folder marks an entry made by publish; the rest is for those of publishFiles.
    if (!found->folder.isEmpty())
        return insideFolder(found->folder, relative);
    const qsizetype slash = relative.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        const QString file = found->files.value(relative);
        // Checked again on each request, as the file may have gone since it was published.
        return !file.isEmpty() && QFileInfo(file).isFile() ? file : QString();
    }
    // With a mount named media, media/a/b.png looks for a/b.png inside that mount's folder.
    const QString mount = found->mounts.value(relative.left(slash));
    return mount.isEmpty() ? QString() : insideFolder(mount, relative.mid(slash + 1));
}
