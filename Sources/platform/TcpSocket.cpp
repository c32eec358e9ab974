/*
 * Opens a TCP connection and moves bytes over it with blocking calls. connectToHost() resolves the
 * name, tries the addresses in turn through connectOne() and keeps the first descriptor that
 * connects; reads and writes use it until close() sets it back to -1. Failed system calls on the
 * socket go through fail(), which sets the error text and the time-out flag together. Connecting
 * again closes the earlier connection first, while a read deadline set before stays in force.
 */
#include "platform/TcpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString systemReason(int error)
{
    char text[256] = {};
    // The GNU variant returns the text, which may or may not live in our buffer.
    return QString::fromLocal8Bit(strerror_r(error, text, sizeof text));
}

QString numericAddress(const sockaddr *address, socklen_t length)
{
    // NI_NUMERICHOST formats the address without a reverse name lookup, which could block.
    char host[NI_MAXHOST] = {};
    if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return QString::fromLatin1(host);
}

// Connects a fresh non-blocking socket within the time left; returns the descriptor or -1.
int connectOne(const addrinfo *candidate, int timeoutMs, int &error)
{
    int fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                      candidate->ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::connect(fd, candidate->ai_addr, candidate->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
            ::close(fd);
            return -1;
        }
        // EINPROGRESS means the handshake goes on in the background; the socket turns writable
        // when it has succeeded or failed.
        pollfd waiting{fd, POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&waiting, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) {
            error = ready == 0 ? ETIMEDOUT : errno;
            ::close(fd);
            return -1;
        }
        // Writable does not mean connected: SO_ERROR holds the outcome, for example ECONNREFUSED,
        // or 0 on success.
        int soError = 0;
        socklen_t length = sizeof soError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
        if (soError != 0) {
            error = soError;
            ::close(fd);
            return -1;
        }
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The descriptor goes back in blocking mode. Left non-blocking, a read with no data yet would
    // return EAGAIN at once, which fail() counts as a time-out.
    return fd;
}

} // namespace

TcpSocket::~TcpSocket()
{
    close();
}

bool TcpSocket::fail(const QString &reason, int error)
{
    // A blocking call that runs into SO_RCVTIMEO or SO_SNDTIMEO fails with EAGAIN or EWOULDBLOCK,
    // so these count as time-outs just like ETIMEDOUT from a poll.
    lastTimedOut = error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT;
    lastError = lastTimedOut ? QStringLiteral("%1: timed out").arg(reason)
                             : QStringLiteral("%1: %2").arg(reason, systemReason(error));
    // Returning false in every case lets callers write "return fail(...)".
    return false;
}

bool TcpSocket::connectToHost(const QString &host, quint16 port, int timeout)
{
    // Leaves fd at -1, which the check after the loop relies on to tell that no address connected.
    close();
    timeoutMs = timeout;
    lastTimedOut = false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    // A NUL inside the name would end the C string early and resolve a different, shorter host.
    if (host.isEmpty() || name.contains('\0') ||
        getaddrinfo(name.constData(), service.constData(), &hints, &found) != 0) {
        // getaddrinfo reports its own codes rather than errno values, so fail() is not used here.
        lastError = QStringLiteral("Unable to resolve the host name %1.").arg(host);
        return false;
    }

    const auto start = std::chrono::steady_clock::now();
    // Stays in place when the time is used up before any address is tried, as with a time-out of
    // 0.
    int error = ETIMEDOUT;
    for (const addrinfo *candidate = found; candidate; candidate = candidate->ai_next) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
        if (spent >= timeoutMs)
            break;
        // The addresses share one time budget: with 30000 ms in all and 12000 ms spent on the
        // first, the second gets 18000 ms.
        fd = connectOne(candidate, int(timeoutMs - spent), error);
        if (fd >= 0) {
            peer = numericAddress(candidate->ai_addr, candidate->ai_addrlen);
            break;
        }
    }
    freeaddrinfo(found);
    if (fd < 0)
        return fail(
            QStringLiteral("Unable to connect to %1 port %2").arg(host, QString::number(port)),
            error);
    // TCP_NODELAY sends small writes at once instead of holding them back to be merged.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    applyTimeout();
    return true;
}

void TcpSocket::setTimeout(int timeout)
{
    timeoutMs = timeout;
    applyTimeout();
}

void TcpSocket::applyTimeout()
{
    if (fd < 0)
        return;
    // 1500 ms becomes 1 s and 500000 µs; tv_usec must stay below one million. A value of 0 means
    // no limit to the kernel.
    timeval limit{};
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = suseconds_t(timeoutMs % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

qint64 TcpSocket::read(char *buffer, qint64 maxLength)
{
    if (fd < 0) {
        lastError = QStringLiteral("The connection is closed.");
        return -1;
    }
    for (;;) {
        if (!readDeadline.isForever()) {
            // Checked before the poll too: a peer that never stops sending is always ready.
            pollfd waiting{fd, POLLIN, 0};
            // An expired deadline acts like a poll that returned 0 and is reported as ETIMEDOUT
            // below. The remaining time is worked out again after each interrupted poll.
            const int ready = readDeadline.hasExpired()
                                  ? 0
                                  : ::poll(&waiting, 1, int(readDeadline.remainingTime()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0) {
                fail(QStringLiteral("Reading from %1 failed").arg(peer),
                     ready == 0 ? ETIMEDOUT : errno);
                return -1;
            }
        }
        const ssize_t got = ::recv(fd, buffer, size_t(maxLength), 0);
        if (got >= 0)
            return got;
        if (errno == EINTR)
            continue;
        fail(QStringLiteral("Reading from %1 failed").arg(peer), errno);
        return -1;
    }
}

bool TcpSocket::writeAll(const char *data, qint64 length)
{
    if (fd < 0) {
        lastError = QStringLiteral("The connection is closed.");
        return false;
    }
    while (length > 0) {
        // MSG_NOSIGNAL: a peer that went away is a failed write, not a SIGPIPE.
        const ssize_t sent = ::send(fd, data, size_t(length), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return fail(QStringLiteral("Writing to %1 failed").arg(peer), errno);
        }
        // send() may take only part of the data, so the loop goes on from the first byte not yet
        // taken.
        data += sent;
        length -= sent;
    }
    return true;
}

bool TcpSocket::shutdownWrite()
{
    // Only the sending side ends; fd stays open, so the peer's remaining data can still be read.
    if (fd < 0 || ::shutdown(fd, SHUT_WR) != 0)
        return fail(QStringLiteral("Closing the connection to %1 failed").arg(peer),
                    fd < 0 ? ENOTCONN : errno);
    return true;
}

void TcpSocket::close()
{
    if (fd >= 0)
        ::close(fd);
    // Resetting fd makes a second close() harmless; the destructor calls it again, and the number
    // may by then belong to another open file.
    fd = -1;
    peer.clear();
}

void TcpSocket::abort()
{
    if (fd >= 0) {
        // Lingering switched on with zero seconds makes the close below drop unsent data and reset
        // the connection.
        const linger now{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    close();
}
