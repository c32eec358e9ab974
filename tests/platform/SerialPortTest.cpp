// The serial port layer on a pseudo-terminal: opening, raw mode, speeds, reads bounded by
// their time-out, a device that goes away, and modem lines a port does not have.
#include "platform/SerialPort.h"

#include "PtyDevice.h"
#include "TestSupport.h"

#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

TEST(SerialPort, OpenReportsWhyItFailed)
{
    SerialPort port;
    EXPECT_FALSE(port.open(QStringLiteral("/dev/no-such-port")));
    // The system's error code has to survive the failed open, so that a caller can tell a missing
    // device from a busy or forbidden one.
    EXPECT_EQ(port.errorNumber(), ENOENT);
    EXPECT_FALSE(port.isOpen());
}

TEST(SerialPort, SpeedsAreSetOnTheLine)
{
    PtyDevice pty;
    SerialPort port;
    ASSERT_TRUE(port.open(pty.slavePath()));
    // The rate is checked from three sides: the result of the call, the port's own record and the
    // terminal settings seen from the other end.
    for (const int baud : {1200, 4800, 9600, 38400, 57600, 115200}) {
        EXPECT_TRUE(port.setSpeed(baud)) << baud;
        EXPECT_EQ(port.speed(), baud) << baud;
        EXPECT_EQ(pty.clientBaud(), baud) << baud << " as the device sees it";
    }
    // 12345 is not a standard line rate. The last rate accepted in the loop, 115200, must remain
    // in force.
    EXPECT_FALSE(port.setSpeed(12345));
    EXPECT_EQ(port.speed(), 115200) << "a refused speed changes nothing";
}

TEST(SerialPort, RawLinePassesEveryByteUnchanged)
{
    PtyDevice pty;
    SerialPort port;
    ASSERT_TRUE(port.open(pty.slavePath()));
    // The 256 values include those a terminal in its usual mode would act on, such as 0x03
    // (interrupt), 0x0D (carriage return) and 0x11 (resume output).
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    ASSERT_TRUE(pty.write(all));
    QByteArray got(256, '\0');
    // The read is complete once 256 bytes are in, so the 1000 ms are a limit and not a delay.
    EXPECT_EQ(port.readWithTimeout(reinterpret_cast<std::uint8_t *>(got.data()), 256, 1000), 256u);
    EXPECT_EQ(got, all) << "no CR to NL, no stripping, no signal characters";

    ASSERT_EQ(port.write(QByteArray("\r\n\x03\x11", 4)), 4u);
    // Larger than the four bytes sent, so an inserted carriage return would show up as a count of
    // five.
    std::uint8_t echoed[8] = {};
    EXPECT_EQ(pty.readSome(echoed, sizeof echoed, 1000), 4u) << "no LF to CR LF on output";
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(echoed), 4), QByteArray("\r\n\x03\x11", 4));
}

TEST(SerialPort, ReadsEndAtTheirTimeOutOrWhenTheDeviceGoes)
{
    PtyDevice pty;
    SerialPort port;
    ASSERT_TRUE(port.open(pty.slavePath()));
    std::uint8_t buffer[16];

    auto start = Clock::now();
    EXPECT_EQ(port.readWithTimeout(buffer, sizeof buffer, 100), 0u) << "silent line";
    // A wide bound for slow machines; it separates a read that times out from one that hangs.
    EXPECT_LT(Clock::now() - start, TestSupport::kFailureCap) << "the time-out ends the read";
    // Silence is not the end of the line; atEnd turns true below, after the unplugging.
    EXPECT_FALSE(port.atEnd());

    // Three bytes come after about 30 ms and two more after about 60 ms, so a read asking for five
    // has to go on after its first piece.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pty.write("abc");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pty.write("de");
    });
    EXPECT_EQ(port.readWithTimeout(buffer, 5, int(TestSupport::kFailureCap.count())), 5u)
        << "pieces are gathered";
    late.join();

    // The writer thread uses the same pty, so it is joined before the device is taken away.
    pty.unplug();
    start = Clock::now();
    EXPECT_EQ(port.readWithTimeout(buffer, sizeof buffer, 2000), 0u);
    EXPECT_TRUE(port.atEnd());
    // Half of the 2000 ms time-out, so a read that waited it out would fail here.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000)) << "no wait for a gone device";
}

TEST(SerialPort, ModemLinesAPortLacksAreNotFatal)
{
    PtyDevice pty;
    SerialPort port;
    ASSERT_TRUE(port.open(pty.slavePath()));
    // A pseudo-terminal has no modem lines to set; the speed change that follows shows that the
    // port stays usable afterwards.
    port.setDTR(true);
    port.setRTS(false);
    EXPECT_TRUE(port.setSpeed(9600)) << "the port still works";
    EXPECT_FALSE(SerialPort::availablePorts().contains(pty.slavePath()))
        << "pseudo-terminals are no serial ports";
}

} // namespace
