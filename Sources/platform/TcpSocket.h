// A connected TCP socket over POSIX sockets: blocking calls, each bounded by a deadline so that
// a silent peer never holds the caller for ever. Owned by value by one user (the FTP engine);
// used by one thread at a time.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

class TcpSocket
{
public:
    static constexpr int defaultTimeoutMs = 30000;

    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(const TcpSocket &) = delete;
    TcpSocket &operator=(const TcpSocket &) = delete;

    // Resolves host (a name or a numeric address) and connects within timeoutMs; the same
    // deadline then applies to every read and write until setTimeout changes it.
    bool connectToHost(const QString &host, quint16 port, int timeoutMs = defaultTimeoutMs);
    void setTimeout(int timeoutMs);
    // A point in time that no read waits past, whatever the per-read deadline still allows;
    // QDeadlineTimer::Forever (the default) leaves only the per-read one.
    void setReadDeadline(QDeadlineTimer deadline) { readDeadline = deadline; }

    bool isOpen() const { return fd >= 0; }
    // The numeric address of the peer ("127.0.0.1", "::1"); empty when not connected.
    QString peerAddress() const { return peer; }

    // Bytes read into buffer: > 0 data, 0 the peer closed its side in order, -1 a failure
    // or the deadline passed (timedOut() tells which).
    qint64 read(char *buffer, qint64 maxLength);
    // Hands every byte to the kernel or fails.
    bool writeAll(const char *data, qint64 length);
    bool writeAll(const QByteArray &data) { return writeAll(data.constData(), data.size()); }

    // Orderly end of our sending side: the peer reads the end after the last byte sent.
    bool shutdownWrite();
    // Orderly close.
    void close();
    // Close at once, discarding what is not yet sent (the peer sees a reset).
    void abort();

    bool timedOut() const { return lastTimedOut; }
    QString errorString() const { return lastError; }

private:
    bool fail(const QString &reason, int error);
    void applyTimeout();

    int fd = -1;
    int timeoutMs = defaultTimeoutMs;
    QDeadlineTimer readDeadline{QDeadlineTimer::Forever};
    QString peer;
    QString lastError;
    bool lastTimedOut = false;
};
