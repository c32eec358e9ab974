// A buffered stream over a connected TcpSocket: lines and text in a chosen encoding, and raw
// bytes. The socket is owned by the caller and must outlive the stream; one thread at a time.
#pragma once

#include "platform/TcpSocket.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <optional>

class SocketStream
{
public:
    static constexpr qsizetype defaultMaxLine = 64 * 1024;

    explicit SocketStream(TcpSocket &socket);

    // An encoding name Qt knows ("UTF-8", "GB18030", ...); false, and no change, otherwise.
    bool setStringEncoding(const QByteArray &name);
    QString decode(const QByteArray &bytes);
    QByteArray encode(const QString &text);

    // The next line without its LF or CR LF; bytes past maxLength are dropped. A last line
    // without a line end is still given; nothing once the stream has ended or failed. With
    // maxConsumed >= 0, a line whose end has not come within that many bytes gives nothing
    // and fails the stream (lineTooLong() then tells): a peer that never ends its line is
    // not read for ever.
    std::optional<QByteArray> readLineBytes(qsizetype maxLength = defaultMaxLine,
                                            qsizetype maxConsumed = -1);
    std::optional<QString> readLine();

    // The next available bytes: > 0 data, 0 the peer's orderly end, -1 a failure.
    qint64 readRaw(char *buffer, qint64 maxLength);
    // The next available bytes; empty at the end or on a failure (ended() tells which).
    QByteArray readData();

    bool writeData(const QByteArray &bytes) { return socket.writeAll(bytes); }
    bool writeString(const QString &text) { return socket.writeAll(encode(text)); }

    // True once the peer closed its side in order; false after a failure or while open.
    bool ended() const { return reachedEnd; }
    bool failed() const { return hadFailure; }
    bool lineTooLong() const { return overRan; }
    // The bytes the last readLineBytes took from the stream, line end and dropped bytes too.
    qsizetype lastLineConsumed() const { return consumed; }
    TcpSocket &tcpSocket() { return socket; }

private:
    bool fill();

    TcpSocket &socket;
    QByteArray buffer;
    qsizetype position = 0;
    bool reachedEnd = false;
    bool hadFailure = false;
    bool overRan = false;
    qsizetype consumed = 0;
    QStringDecoder decoder;
    QStringEncoder encoder;
};
