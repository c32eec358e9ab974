// The socket layer under the FTP client: line splitting, over-long lines, the end of the
// stream told from a failure, and the deadlines, against a loopback peer of the test's own.
#include "platform/SocketStream.h"

#include "TestSupport.h"
#include "platform/TcpSocket.h"

#include <QByteArray>
#include <QList>
#include <arpa/inet.h>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Accepts one connection on 127.0.0.1, sends the bytes, then closes or holds it open.
class Peer
{
public:
    // Listens before the constructor returns, so a client may connect at once even if the thread
    // has not reached accept yet; the kernel queues the connection.
    Peer(QByteArray bytes, bool holdOpen) : bytes(std::move(bytes)), holdOpen(holdOpen)
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, which asks the kernel for a free one; getsockname then reads back
        // which one it chose.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
        // Started last, because serve() uses the listener, the bytes and the flag.
        thread = std::thread([this] { serve(); });
    }
    // Shutting the sockets down wakes a thread blocked in accept or send, without which the join
    // could wait for ever.
    ~Peer()
    {
        ::shutdown(listener, SHUT_RDWR);
        if (connection >= 0)
            ::shutdown(connection, SHUT_RDWR);
        // The descriptors are closed after the join, so their numbers cannot be reused while the
        // thread still works with them.
        thread.join();
        ::close(listener);
        if (connection >= 0)
            ::close(connection);
    }
    quint16 port = 0;

private:
    void serve()
    {
        connection = ::accept(listener, nullptr, nullptr);
        // Reached when the peer is destroyed before a client has connected.
        if (connection < 0)
            return;
        for (qsizetype sent = 0; sent < bytes.size();) {
            // send may take part of the data, hence the loop. MSG_NOSIGNAL turns a client that has
            // gone away into an error result; otherwise SIGPIPE would end the test process.
            const ssize_t n = ::send(connection, bytes.constData() + sent,
                                     size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += n;
        }
        // Closing just the sending side gives the client a regular end of stream. With holdOpen
        // the client gets silence instead and has to rely on its time-outs.
        if (!holdOpen)
            ::shutdown(connection, SHUT_WR);
    }
    QByteArray bytes;
    bool holdOpen;
    int listener = -1;
    int connection = -1;
    std::thread thread;
};

TEST(SocketStream, LinesUpToTheEnd)
{
    struct Case
    {
        const char *label;
        QByteArray sent;
        QList<QByteArray> lines;
    };
    // Has to be longer than defaultMaxLine, or left() below would return the whole line and
    // nothing would be cut.
    const QByteArray longLine(70000, 'x');
    // Two line ends give two empty lines, while no bytes at all give no line. In "one\r\ntwo" the
    // end of the stream completes the second line.
    const Case cases[] = {
        {"CR LF and LF", "220 a\r\n230 b\n", {"220 a", "230 b"}},
        {"last line without a line end", "one\r\ntwo", {"one", "two"}},
        {"empty lines", "\r\n\n", {"", ""}},
        {"CR inside a line stays", "a\rb\r\n", {"a\rb"}},
        {"over-long line is cut, the next one is whole",
         longLine + "\r\nok\r\n",
         {longLine.left(SocketStream::defaultMaxLine), "ok"}},
        {"nothing at all", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Peer peer(c.sent, false);
        TcpSocket socket;
        ASSERT_TRUE(socket.connectToHost(QStringLiteral("127.0.0.1"), peer.port, 5000));
        SocketStream stream(socket);
        QList<QByteArray> lines;
        // An empty line is a present value with no bytes, so it does not stop the loop; a missing
        // value does.
        while (auto line = stream.readLineBytes())
            lines.append(*line);
        EXPECT_EQ(lines, c.lines);
        // A missing value does not tell why reading stopped; these two flags do.
        EXPECT_TRUE(stream.ended());
        EXPECT_FALSE(stream.failed());
    }
}

TEST(SocketStream, DeadlinesAndRefusals)
{
    // The peer sends no line end and stays connected, so the read can end only by its 300 ms
    // time-out, and the half line is not handed out as a line.
    Peer silent("220 half a line", true);
    TcpSocket socket;
    // "localhost" may resolve to an IPv6 address first, but the peer listens on IPv4, so the
    // connection has to end up at 127.0.0.1.
    ASSERT_TRUE(socket.connectToHost(QStringLiteral("localhost"), silent.port, 300));
    EXPECT_EQ(socket.peerAddress(), QStringLiteral("127.0.0.1"));
    SocketStream stream(socket);
    EXPECT_FALSE(stream.readLineBytes().has_value());
    EXPECT_TRUE(stream.failed());
    EXPECT_FALSE(stream.ended());
    EXPECT_TRUE(socket.timedOut());

    // The peer lives in the inner block just long enough to obtain a port number; after the brace
    // nothing listens there, and connecting is refused.
    quint16 closedPort;
    {
        Peer gone("", false);
        closedPort = gone.port;
        TcpSocket once;
        ASSERT_TRUE(once.connectToHost(QStringLiteral("127.0.0.1"), gone.port));
    }
    TcpSocket refused;
    EXPECT_FALSE(refused.connectToHost(QStringLiteral("127.0.0.1"), closedPort, 2000));
    // A refusal is an immediate answer and must not be reported as a time-out.
    EXPECT_FALSE(refused.timedOut());
    EXPECT_FALSE(refused.errorString().isEmpty());
    EXPECT_FALSE(refused.connectToHost(QString(), 21, 2000));
    EXPECT_FALSE(refused.errorString().isEmpty());
}

TEST(SocketStream, LinesPastTheirCapAndReadsPastTheDeadline)
{
    // A line within the cap is whole and says what it took; one past it fails the stream.
    Peer talker("220 ok\r\n" + QByteArray(100000, 'x'), true);
    TcpSocket socket;
    ASSERT_TRUE(socket.connectToHost(QStringLiteral("127.0.0.1"), talker.port, 5000));
    SocketStream stream(socket);
    // The first argument limits how much of a line is kept, the second how many bytes it may use
    // up. "220 ok" is 6 bytes and its CR LF 2 more, which meets the cap of 8 exactly.
    EXPECT_EQ(stream.readLineBytes(SocketStream::defaultMaxLine, 8), QByteArray("220 ok"));
    EXPECT_EQ(stream.lastLineConsumed(), 8);
    // The run of 100000 bytes has no line end and passes the cap of 1000. Unlike the limit of 16,
    // which would merely cut the line, this ends the stream.
    EXPECT_FALSE(stream.readLineBytes(16, 1000).has_value());
    EXPECT_TRUE(stream.lineTooLong());
    EXPECT_TRUE(stream.failed());
    // The failure lasts: a later read with the default limits gives nothing either.
    EXPECT_FALSE(stream.readLineBytes().has_value());

    // The deadline ends the wait long before the per-read time-out would, which lies past the
    // failure cap: a read that waited for it fails the wait.
    Peer silent("220 half a line", true);
    TcpSocket slow;
    ASSERT_TRUE(slow.connectToHost(QStringLiteral("127.0.0.1"), silent.port,
                                   int(4 * TestSupport::kFailureCap.count())));
    // A fixed point in time, 300 ms from here, set on the socket and not on the stream.
    slow.setReadDeadline(QDeadlineTimer(300));
    SocketStream waiting(slow);
    // Reading on a second thread leaves this one free to limit how long it waits.
    auto read = std::async(std::launch::async, [&waiting] { return waiting.readLineBytes(); });
    // A wait of zero seconds asks whether the result is there without blocking.
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_FALSE(read.get().has_value());
    // A passed deadline counts as a time-out, and the half line it leaves behind does not count as
    // too long.
    EXPECT_TRUE(slow.timedOut());
    EXPECT_FALSE(waiting.lineTooLong());
}

} // namespace
