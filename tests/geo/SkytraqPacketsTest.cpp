// The SkyTraq message layer and command encodings on a pseudo-terminal: finding checked
// messages in a stream, the acknowledgement exchange with its retries, and the bytes of the
// messages the logger is sent.
#include "PtyDevice.h"
#include "SkytraqSimulator.h"
#include "TestSupport.h"
#include "geo/loggers/SkytraqCommands.h"

#include <QList>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Test input is framed by the simulator's routine; skytraq_frame is checked separately, against
// literal bytes, in MessageBytes.
QByteArray frame(const QByteArray &message)
{
    return SkytraqSimulator::frame(message);
}

// Short waits, because several cases can only end by running into the reply timeout.
SkytraqTimings quick()
{
    SkytraqTimings timings;
    timings.sendDelayMs = 0;
    timings.retryDelayMs = 5;
    timings.replyTimeoutMs = 150;
    return timings;
}

// Puts the short timings in place before the port is opened. A test may still change them
// afterwards, as AcknowledgementExchange does with the reply timeout.
bool openLink(SkytraqLink &link, const PtyDevice &pty)
{
    link.timings = quick();
    return open_port(link, pty.slavePath());
}

TEST(SkytraqPackets, ReceiverFindsTheNextCheckedMessage)
{
    // On the line this is A0 A1, the length 00 02, the payload 83 17, the checksum 0x83 ^ 0x17 =
    // 0x94 and then 0D 0A: nine bytes, with the checksum at index 6.
    const QByteArray ack = frame(QByteArray("\x83\x17", 2));
    QByteArray wrongEnd = ack;
    wrongEnd[wrongEnd.size() - 1] = '\r';
    QByteArray wrongSum = ack;
    // Turns the checksum 0x94 into 0x95 and leaves everything else valid, so only the checksum
    // test can reject the frame.
    wrongSum[6] = char(wrongSum[6] ^ 1);
    // 261 is 0x0105, so both length bytes are needed: a reader that used only the low one would
    // take 5 bytes.
    QByteArray longMessage(261, '\x41');
    longMessage[0] = char(0x80);
    longMessage[5] = char(0xA0); // a start sequence inside the payload is payload
    longMessage[6] = char(0xA1);
    struct Case
    {
        const char *name;
        QByteArray stream;
        int id; // -1: none
        int length;
    } cases[] = {
        {"an acknowledgement", ack, 0x83, 2},
        {"wrong terminator, then a valid frame", wrongEnd + ack, 0x83, 2},
        {"wrong checksum, then a valid frame", wrongSum + ack, 0x83, 2},
        {"a message longer than 255 bytes is read whole", frame(longMessage), 0x80, 261},
        {"a length of zero is no message", QByteArray("\xA0\xA1\x00\x00", 4) + ack, 0x83, 2},
        {"noise within the search window", QByteArray(1000, '\x55') + ack, 0x83, 2},
        {"noise beyond the search window", QByteArray(1100, '\x55') + ack, -1, 0},
        {"a logger that stops mid-message", ack.left(5), -1, 0},
        {"a silent line", QByteArray(), -1, 0},
    };
    // A fresh terminal for each case, so bytes left unread by one cannot turn up in the next. The
    // whole stream is written before the read starts.
    for (const Case &c : cases) {
        PtyDevice pty;
        SkytraqLink link;
        ASSERT_TRUE(openLink(link, pty)) << c.name;
        ASSERT_TRUE(pty.write(c.stream)) << c.name;
        const auto package = skytraq_read_next_package(link);
        // These cases must come back empty-handed. The two with too few bytes can only end through
        // the reply timeout.
        if (c.id < 0) {
            EXPECT_FALSE(package.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(package.has_value()) << c.name;
        EXPECT_EQ(package->id(), c.id) << c.name;
        EXPECT_EQ(package->length(), c.length) << c.name;
    }
}

// Answers the n-th request it hears with replies[n] (nothing when there is none).
class Responder
{
public:
    // Starts listening at once. The device is held by reference and must outlive this object, so
    // the test declares it first.
    Responder(PtyDevice &device, QList<QByteArray> replies)
        : pty(device), script(std::move(replies)), worker([this] { run(); })
    {
    }
    // The flag has to be cleared before the join, or the loop in run() would never end.
    ~Responder()
    {
        running = false;
        worker.join();
    }
    int requests() const { return heard; }

private:
    void run()
    {
        // Kept across reads, since a request may arrive in pieces, even split between the two
        // bytes of its terminator.
        QByteArray input;
        std::uint8_t chunk[512];
        while (running) {
            const std::size_t got = pty.readSome(chunk, sizeof chunk, 5);
            input.append(reinterpret_cast<const char *>(chunk), qsizetype(got));
            qsizetype end;
            // Counts a request at each CR LF, and loops because one read may hold several. This
            // works because the test's message, A0 A1 00 01 17 17 0D 0A, has no CR LF before its
            // end.
            while ((end = input.indexOf("\r\n")) >= 0) {
                input.remove(0, end + 2);
                // Counted before the reply is written, and also when the script has run out, so
                // unanswered repeats show up in requests().
                const int index = heard++;
                if (index < script.size())
                    pty.write(script[index]);
            }
        }
    }

    PtyDevice &pty;
    QList<QByteArray> script;
    // Raised by the worker and read by the test thread, hence atomic.
    std::atomic<int> heard{0};
    std::atomic<bool> running{true};
    // Declared last on purpose: members are initialised in this order, so the thread starts only
    // when everything run() uses is ready.
    std::thread worker;
};

TEST(SkytraqPackets, AcknowledgementExchange)
{
    // As long as the tests' own limit for a failure. Where an answer does come, a slow machine
    // then cannot cause a resend that would spoil the count.
    constexpr int kAnswered = int(TestSupport::kFailureCap.count());
    const QByteArray ack17 = frame(QByteArray("\x83\x17", 2));
    const QByteArray nack17 = frame(QByteArray("\x84\x17", 2));
    const QByteArray ack05 = frame(QByteArray("\x83\x05", 2));
    const QByteArray nack05 = frame(QByteArray("\x84\x05", 2));
    const QByteArray version = frame(QByteArray("\x80\x01\x00\x01\x06\x08", 6));
    struct Case
    {
        const char *name;
        QList<QByteArray> replies;
        int result;
        int sends;
        // A refusal ends the exchange after one send, while silence leads to repeats: five sends
        // of 150 ms each before -1. Answers that concern message 0x05 count neither as success nor
        // as refusal of 0x17.
        int replyTimeoutMs; // reached only where the responder stays silent
    } cases[] = {
        {"acknowledged", {ack17}, 0, 1, kAnswered},
        {"acknowledgement of another message first", {ack05 + ack17}, 0, 1, kAnswered},
        {"refused", {nack17}, -1, 1, kAnswered},
        {"refusal of another message first", {nack05 + ack17}, 0, 1, kAnswered},
        {"a foreign message first", {version + ack17}, 0, 1, kAnswered},
        // One silence to wait out, then an answer that must come within the same time.
        {"answered at the second try", {QByteArray(), ack17}, 0, 2, 2000},
        {"never answered", {}, -1, 5, 150},
    };
    for (const Case &c : cases) {
        PtyDevice pty;
        SkytraqLink link;
        ASSERT_TRUE(openLink(link, pty)) << c.name;
        link.timings.replyTimeoutMs = c.replyTimeoutMs;
        // Declared after the terminal, so its thread is joined before the terminal goes away.
        Responder responder(pty, c.replies);
        const int result =
            skytraq_write_package_with_response(link, skytraq_new_package(QByteArray(1, '\x17')));
        EXPECT_EQ(result, c.result) << c.name;
        // The last send may still be on its way to the responder's thread when the exchange
        // returns. Waiting for the count first keeps the exact comparison below from failing by
        // chance.
        TestSupport::waitUntil([&] { return responder.requests() >= c.sends; });
        EXPECT_EQ(responder.requests(), c.sends) << c.name;
    }
}

TEST(SkytraqPackets, ExchangeEndsWhenTheLoggerIsUnplugged)
{
    PtyDevice pty;
    SkytraqLink link;
    link.timings = quick();
    link.timings.replyTimeoutMs = 2000;
    ASSERT_TRUE(open_port(link, pty.slavePath()));
    // Only after the port was opened, so the failure has to come from the exchange itself.
    pty.unplug();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(skytraq_write_package_with_response(link, skytraq_new_package(QByteArray(1, 2))), -1);
    // The limit lies below a single reply timeout of 2000 ms, so waiting out even one try fails
    // the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500))
        << "no waiting for a device that is gone";
}

TEST(SkytraqPackets, MessageBytes)
{
    skytraq_config config;
    // Four different bytes, so a wrong byte order shows in the expected 01 02 03 04.
    config.max_time = 0x01020304;
    config.min_time = 5;
    config.max_distance = 70000;
    config.min_distance = 65535;
    // Distances and speeds go out as their low 16 bits in a four-byte field: 0x12345678 becomes 00
    // 00 56 78 and 70000 becomes 00 00 11 70, while times keep all four bytes.
    config.max_speed = 0x12345678;
    config.min_speed = 0;
    config.datalog_enable = 1;
    config.fifo_mode = 1;
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QByteArray expected;
    } cases[] = {
        {"version probe", skytraq_frame(skytraq_new_package(QByteArray("\x02\x01", 2))),
         QByteArray("\xA0\xA1\x00\x02\x02\x01\x03\x0D\x0A", 9)},
        {"configuration write", skytraq_config_message(config),
         QByteArray("\x18\x01\x02\x03\x04\x00\x00\x00\x05\x00\x00\x11\x70\x00\x00\xff\xff"
                    "\x00\x00\x56\x78\x00\x00\x00\x00\x01\x01",
                    27)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.bytes.toHex(' '), c.expected.toHex(' ')) << c.name;

    // The supported speeds are numbered from 0 upwards. Any other, below or above the range, must
    // give -1 and not the nearest code.
    const std::pair<int, int> speeds[] = {{4800, 0},  {9600, 1},   {19200, 2}, {38400, 3},
                                          {57600, 4}, {115200, 5}, {2400, -1}, {230400, -1}};
    for (const auto &[baud, code] : speeds)
        EXPECT_EQ(skytraq_mkspeed(baud), code) << baud;
}

TEST(SkytraqPackets, Contains)
{
    // The first needle ends on the haystack's last byte and the second starts on its first, which
    // catches a search that stops one place early or starts one late.
    const std::uint8_t haystack[] = {1, 2, 3, 0xA0, 0xA1, 0x00};
    const std::uint8_t atEnd[] = {0xA0, 0xA1, 0x00};
    const std::uint8_t atStart[] = {1, 2};
    // Both bytes occur in the haystack, but not next to each other in this order.
    const std::uint8_t absent[] = {3, 2};
    EXPECT_TRUE(contains(haystack, sizeof haystack, atEnd, sizeof atEnd));
    EXPECT_TRUE(contains(haystack, sizeof haystack, atStart, sizeof atStart));
    EXPECT_FALSE(contains(haystack, sizeof haystack, absent, sizeof absent));
    // Only the first two bytes are offered here. A length difference computed without this check
    // would wrap around, as sizes are unsigned.
    EXPECT_FALSE(contains(haystack, 2, atEnd, sizeof atEnd)) << "haystack shorter than needle";
}

} // namespace
