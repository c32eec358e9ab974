// PhotoTrackr settings and firmware files: the read rules of the settings record, the
// refusals and the record built for writing (points, timers kept whole), the installed voice
// prompts, the firmware-file checks against a scrambler of our own, and the firmware upload
// to the simulated logger.
#include "geo/loggers/PhotoTrackrSettings.h"

#include "PhotoTrackrSimulator.h"
#include "PhotoTrackrTestTimings.h"
#include "TestSupport.h"
#include "geo/loggers/PhotoTrackrMaintenance.h"
#include "geo/loggers/PhotoTrackrProtocol.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Starts from a blank record, every byte 0xFF, so a case states just the bytes it is about and all
// other fields read as unset.
QByteArray recordWith(const std::function<void(QByteArray &)> &edit)
{
    QByteArray record(256, char(0xFF));
    edit(record);
    return record;
}

// Low byte first: 300 is 0x012C and is stored as 2C 01. Both bytes must already exist in the
// array.
void put16(QByteArray &bytes, int offset, int value)
{
    bytes[offset] = char(value & 0xFF);
    bytes[offset + 1] = char((value >> 8) & 0xFF);
}

void put32(QByteArray &bytes, int offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

// Reverses put32 by starting at the highest byte, so each shift makes room for the next lower one.
// The cast to an unsigned byte keeps bytes from 0x80 up from spreading their sign into the result.
std::uint32_t get32(const QByteArray &bytes, int offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | std::uint8_t(bytes[offset + i]);
    return value;
}

// Scrambles plain firmware as the logger's files are: two passes of the chained XOR, each
// word XOR the scrambled word before it, seeded with the sum word.
QByteArray scrambled(QByteArray plain)
{
    const auto word = [](const QByteArray &b, int o) {
        return std::uint16_t(std::uint8_t(b[o]) | std::uint8_t(b[o + 1]) << 8);
    };
    // The loop stops before offset 65520, so the sum word is never scrambled and seeds both passes
    // with the same value.
    for (int pass = 0; pass < 2; ++pass) {
        std::uint16_t before = word(plain, 65520);
        for (int offset = 0; offset < 65520; offset += 2) {
            const std::uint16_t value = word(plain, offset) ^ before;
            plain[offset] = char(value & 0xFF);
            plain[offset + 1] = char(value >> 8);
            // The chain carries the scrambled word, not the plain one. With seed S and plain words
            // p0, p1, p2, the first pass gives p0^S, p1^p0^S and so on; after the second the words
            // are p0, p1^S, p2^p0.
            before = value;
        }
    }
    return plain;
}

// Builds a 65536-byte image: a repeating pattern up to offset 65520, the 16-bit sum of those bytes
// stored low byte first, then 14 zero bytes.
QByteArray plainFirmware(std::uint8_t versionByte)
{
    QByteArray plain(65536, '\0');
    for (int i = 0; i < 65520; ++i)
        plain[i] = char((i * 7 + 3) & 0xFF);
    // Must be set before the sum is taken, because offset 65409 lies inside the summed range.
    plain[65409] = char(versionByte);
    std::uint16_t sum = 0;
    for (int i = 0; i < 65520; ++i)
        sum = std::uint16_t(sum + std::uint8_t(plain[i]));
    plain[65520] = char(sum & 0xFF);
    plain[65521] = char(sum >> 8);
    return plain;
}

} // namespace

TEST(PhotoTrackrSettings, ReadRulesOfTheRecord)
{
    // Each edit changes a blank record and holds judges what settingsFromRecord makes of it, so a
    // failure is reported under the name of the case.
    struct Case
    {
        const char *name;
        std::function<void(QByteArray &)> edit;
        std::function<bool(const BTCD110Settings &)> holds;
    } cases[] = {
        {"blank record: distance 50 and the defaults", [](QByteArray &) {},
         [](const BTCD110Settings &s) {
             // With both intervals stored as 0xFFFFFFFF neither is in use, and the reader falls
             // back to a distance of 50 so that the logger still has one way to log.
             return s.timeInterval == kBTCD110Unused && s.distanceInterval == 50 &&
                    s.tagValue == 1 && s.logSpeedLimit == 0 && s.idleTime == 15 && s.tagMode == 1 &&
                    s.vibration == 2 && s.workingSleepMode == 0;
         }},
        {"time interval wins",
         [](QByteArray &r) {
             // The record can hold both intervals, but the settings may have just one in use:
             // checkSettings refuses two with code 15. The reader therefore drops the distance.
             put32(r, 0, 5);
             put32(r, 4, 100);
         },
         [](const BTCD110Settings &s) {
             return s.timeInterval == 5 && s.distanceInterval == kBTCD110Unused;
         }},
        {"distance interval", [](QByteArray &r) { put32(r, 4, 100); },
         [](const BTCD110Settings &s) {
             return s.timeInterval == kBTCD110Unused && s.distanceInterval == 100;
         }},
        {"sleep timer 300 kept whole", [](QByteArray &r) { put16(r, 12, 300); },
         [](const BTCD110Settings &s) { return s.sleepTimer == 300; }},
        {"sleep timer clamps",
         [](QByteArray &r) {
             // The sleep timer sits at bytes 12 and 13 with a floor of 5, the working timer at
             // bytes 10 and 11 with a floor of 1. Low values are raised to the floor, not replaced
             // by a default.
             put16(r, 12, 4);
             put16(r, 10, 0);
         },
         [](const BTCD110Settings &s) { return s.sleepTimer == 5 && s.workingTimer == 1; }},
        {"timers above their ceilings",
         [](QByteArray &r) {
             put16(r, 12, 400);
             put16(r, 10, 61);
         },
         [](const BTCD110Settings &s) { return s.sleepTimer == 360 && s.workingTimer == 60; }},
        {"time zone and car speed out of range",
         [](QByteArray &r) {
             // A time zone beyond the range falls back to 0 instead of being clamped to the
             // nearest end. The byte is signed, so 251 in the next case means 251 - 256 = -5.
             r[28] = char(13);
             r[29] = char(40);
             r[8] = 0;
             r[9] = 1;
         },
         [](const BTCD110Settings &s) {
             return s.timeZone == 0 && s.carSpeedLimit == 250 && s.vibration == 0 &&
                    s.workingSleepMode == 1;
         }},
        {"negative time zone", [](QByteArray &r) { r[28] = char(251); },
         [](const BTCD110Settings &s) { return s.timeZone == -5; }},
        {"a stored point",
         [](QByteArray &r) {
             // Slots are 16 bytes long and start at offset 32, so offset 48 is slot 1. The top bit
             // carries the west sign; the rest is degrees, minutes and ten-thousandths of a
             // minute: 121300000 is 121 degrees, 30 minutes and 0.
             put32(r, 48, 0x80000000u + 121300000);
             // 25031234 is 25 degrees 3.1234 minutes. The 0.1234 minutes are 7.404 seconds, read
             // as 7 seconds and 40 hundredths.
             put32(r, 52, 25031234);
             r[56] = char(7);
             // Byte 11 of a slot marks it as in use with 1; in a free slot it stays 0xFF.
             r[59] = char(1);
         },
         [](const BTCD110Settings &s) {
             const BTCD110Point &p = s.points[1];
             return !s.points[0].inUse && p.inUse && p.westSign == 1 && p.longitudeDegrees == 121 &&
                    p.longitudeMinutes == 30 && p.longitudeSeconds == 0 && p.southSign == 0 &&
                    p.latitudeDegrees == 25 && p.latitudeMinutes == 3 && p.latitudeSeconds == 7 &&
                    p.latitudeHundredths == 40 && p.value == 7;
         }},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(c.holds(settingsFromRecord(recordWith(c.edit)))) << c.name;
}

TEST(PhotoTrackrSettings, RefusedValues)
{
    // The base every case changes. It has to pass on its own, which the first case checks, or its
    // own refusal could hide the code a case expects.
    BTCD110Settings valid;
    valid.timeInterval = 5;
    valid.idleTime = 10;
    valid.tagMode = 0;
    valid.carSpeedLimit = 199;
    valid.workingTimer = 30;
    valid.sleepTimer = 60;
    struct Case
    {
        const char *name;
        std::function<void(BTCD110Settings &)> edit;
        int code;
    } cases[] = {
        {"valid", [](BTCD110Settings &) {}, 0},
        {"both intervals", [](BTCD110Settings &s) { s.distanceInterval = 10; }, 15},
        {"time interval 3600", [](BTCD110Settings &s) { s.timeInterval = 3600; }, 0},
        {"time interval 3601", [](BTCD110Settings &s) { s.timeInterval = 3601; }, 19},
        {"distance interval 3001",
         [](BTCD110Settings &s) {
             // The time interval is switched off first, since two intervals in use would be
             // refused with 15 before the distance limit could show. An interval of 0 counts as
             // unused.
             s.timeInterval = 0;
             s.distanceInterval = 3001;
         },
         20},
        {"log speed 21", [](BTCD110Settings &s) { s.logSpeedLimit = 21; }, 30},
        {"idle time 1", [](BTCD110Settings &s) { s.idleTime = 1; }, 44},
        {"tag mode 2", [](BTCD110Settings &s) { s.tagMode = 2; }, 46},
        {"time zone -5", [](BTCD110Settings &s) { s.timeZone = -5; }, 0},
        {"time zone +13", [](BTCD110Settings &s) { s.timeZone = 13; }, 47},
        {"car speed 251", [](BTCD110Settings &s) { s.carSpeedLimit = 251; }, 48},
        {"working timer 61", [](BTCD110Settings &s) { s.workingTimer = 61; }, 49},
        {"sleep timer 4", [](BTCD110Settings &s) { s.sleepTimer = 4; }, 50},
        {"sleep timer 120", [](BTCD110Settings &s) { s.sleepTimer = 120; }, 0},
        {"sleep timer 300 as the logger reports it", [](BTCD110Settings &s) { s.sleepTimer = 300; },
         0},
        {"sleep timer 361", [](BTCD110Settings &s) { s.sleepTimer = 361; }, 50},
        {"point with 60 minutes",
         [](BTCD110Settings &s) {
             s.points[3].inUse = true;
             // A value is given so that the 60 minutes are the one thing wrong; a point in use
             // without a value is refused with the same code 43.
             s.points[3].value = 1;
             s.points[3].latitudeMinutes = 60;
         },
         43},
        {"point without a value", [](BTCD110Settings &s) { s.points[0].inUse = true; }, 43},
    };
    for (const Case &c : cases) {
        BTCD110Settings settings = valid;
        c.edit(settings);
        EXPECT_EQ(checkSettings(settings), c.code) << c.name;
    }
}

TEST(PhotoTrackrSettings, RecordForWritingKeepsWhatWasRead)
{
    BTCD110Settings s;
    s.timeInterval = 5;
    s.distanceInterval = 0;
    s.sleepTimer = 300;
    s.workingTimer = 45;
    s.vibration = 1;
    // Longitude comes first (sign, degrees, minutes, seconds, hundredths), then latitude in the
    // same order, then the value and the in-use flag.
    s.points[2] = {1, 121, 30, 0, 0, 0, 25, 3, 7, 40, 9, true};
    const QByteArray record = settingsRecord(s);
    ASSERT_EQ(record.size(), 256);
    EXPECT_EQ(get32(record, 0), 5u);
    EXPECT_EQ(get32(record, 4), kBTCD110Unused) << "a distance of 0 is written as unused";
    // 300 does not fit one byte, so this fails if the high byte is lost.
    EXPECT_EQ(std::uint8_t(record[12]) | std::uint8_t(record[13]) << 8, 300);
    EXPECT_EQ(get32(record, 64), 0x80000000u + 121300000);
    EXPECT_EQ(std::uint8_t(record[64 + 11]), 1);
    EXPECT_EQ(std::uint8_t(record[32 + 11]), 0xFF) << "free slots stay free";
    BTCD110Settings back = settingsFromRecord(record);
    EXPECT_EQ(back.sleepTimer, 300);
    EXPECT_EQ(back.workingTimer, 45);
    EXPECT_EQ(back.points[2].latitudeSeconds, 7);
    // 7.40 seconds are 0.12333 minutes, stored as 1233 ten-thousandths. Reading that back gives
    // 7.398 seconds, cut to 39 hundredths.
    EXPECT_EQ(back.points[2].latitudeHundredths, 39) << "the logger's conversion drops a little";
    // Compares bytes 10 to 31, which end just before the point slots; the slots are left out
    // because their conversion is lossy.
    EXPECT_EQ(settingsRecord(back).mid(10, 22), record.mid(10, 22))
        << "read values write back as they were";
    // 160 bytes are ten slots of 16. The decoded points are cleared, so the slot bytes can come
    // from nowhere but the kept copy.
    back.keptSlots = record.mid(32, 160);
    back.points = {};
    EXPECT_EQ(settingsRecord(back).mid(9), record.mid(9))
        << "slots kept as stored go back byte for byte";

    s.workingSleepMode = 1;
    EXPECT_EQ(settingsRecord(s)[8], 0) << "no vibration while the logger sleeps";
}

TEST(PhotoTrackrSettings, InstalledVoicePromptsFitTheLogger)
{
    QByteArray voice;
    ASSERT_EQ(Open_Wave_File(btcd110VoiceFolder(), &voice), 1);
    EXPECT_GT(voice.size(), 0);
    EXPECT_LE(voice.size(), kBTCD110VoiceLimit);

    QTemporaryDir dir;
    // An empty folder is reported as missing files, and the output pointer may be null when just
    // the check is wanted.
    EXPECT_EQ(Open_Wave_File(dir.path(), nullptr), WP_BTCD110::VoiceFileMissing);
    for (const char *name : kBTCD110VoiceFiles)
        TestSupport::writeFile(dir.filePath(QLatin1String(name)), QByteArray(8000, 'x'));
    EXPECT_EQ(Open_Wave_File(dir.path(), nullptr), WP_BTCD110::VoiceTooLarge);
}

TEST(PhotoTrackrMaintenance, FirmwareFileChecks)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        std::function<QByteArray()> file;
        int code;
        const char *version;
    } cases[] = {
        {"valid file, version byte 0x0A", [] { return scrambled(plainFirmware(0x0A)); }, 37, "1.2"},
        {"version byte 0x13", [] { return scrambled(plainFirmware(0x13)); }, 37, "2.3"},
        {"one byte short", [] { return scrambled(plainFirmware(0x0A)).left(65535); }, 33, ""},
        {"one byte long", [] { return scrambled(plainFirmware(0x0A)) + 'x'; }, 33, ""},
        {"sum does not match",
         [] {
             QByteArray file = scrambled(plainFirmware(0x0A));
             // Undoing the two passes spreads this bit to plain bytes 100 and 104. Both are odd
             // there (0xBF and 0xDB), so each drops by 1 and the sum ends 2 below the stored one.
             file[100] = char(file[100] ^ 0x01);
             return file;
         },
         36, ""},
        {"marker text",
         [] {
             QByteArray file = scrambled(plainFirmware(0x0A));
             // Replacing the same number of bytes keeps the file at its full size, so the size
             // refusal 33 cannot answer in place of 34.
             file.replace(kBTCD110MarkerOffset, kBTCD110MarkerLength,
                          QByteArray(kBTCD110KernelMarker, kBTCD110MarkerLength));
             return file;
         },
         34, ""},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QStringLiteral("kernel.bin"));
        ASSERT_TRUE(TestSupport::writeFile(path, c.file())) << c.name;
        // Fresh for each case, so a refused file has to leave it empty. For good files 0x0A is 1 *
        // 8 + 2, shown as 1.2, and 0x13 is 2 * 8 + 3, shown as 2.3.
        QString version;
        EXPECT_EQ(WP_BTCD110_Read_BinFile_FW_Version(&version, path), c.code) << c.name;
        EXPECT_EQ(version, QString::fromLatin1(c.version)) << c.name;
    }
    QString version;
    EXPECT_EQ(WP_BTCD110_Read_BinFile_FW_Version(&version, dir.filePath("missing.bin")), 32);
    // A path ending in a slash names no file and gets 31, apart from the 32 for a file that is not
    // there.
    EXPECT_EQ(WP_BTCD110_Read_BinFile_FW_Version(&version, dir.path() + "/"), 31);

    BTCD110Firmware firmware;
    const QString path = dir.filePath(QStringLiteral("good.bin"));
    ASSERT_TRUE(TestSupport::writeFile(path, scrambled(plainFirmware(0x0A))));
    ASSERT_EQ(Open_Kernel_Code_File(path, &firmware), 1);
    QByteArray expected = plainFirmware(0x0A);
    expected.replace(65520, 16, QByteArray(16, '\0'));
    EXPECT_EQ(firmware.data, expected) << "unscrambled, the sum word cleared";
    std::uint8_t sum = 0;
    // The XOR covers the first 65408 bytes and stops short of the version byte at 65409.
    for (int i = 0; i < 65408; ++i)
        sum ^= std::uint8_t(expected[i]);
    EXPECT_EQ(firmware.checkSum, sum);
}

TEST(PhotoTrackrMaintenance, LibraryVersionAndSerialNumberLimit)
{
    QString version;
    EXPECT_EQ(WP_BTCD110_READ_DLL_VERSION(&version), 21);
    EXPECT_EQ(version, QStringLiteral("2.7"));
    EXPECT_EQ(WP_BTCD110_Setting_SN(1000000001), 40);
    // Just the low four bits count: 0x1C gives the digit for 0xC.
    EXPECT_EQ(NumberHex2ASCII(0x1C), 'C');
}

TEST(PhotoTrackrMaintenance, FirmwareUpgradeUploadsTheUnscrambledKernel)
{
    setPhotoTrackrTimings(fastPhotoTrackrTimings());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kernel.bin"));
    ASSERT_TRUE(TestSupport::writeFile(path, scrambled(plainFirmware(0x0A))));
    EXPECT_EQ(WP_BTCD110_FW_UPGRADE(path), 26) << "outside dump mode";

    PhotoTrackrSimulator logger;
    ASSERT_TRUE(logger.start());
    // Limits the port search to the simulator's device, so no real port on the machine is tried.
    setPhotoTrackrPortCandidates(QStringList{logger.devicePath()});
    ASSERT_EQ(WP_BTCD110_AUTO_INTO_DUMP_MODE(), 24);
    // A file that cannot be read is refused before the session is touched: the next call succeeds
    // without entering dump mode again.
    EXPECT_EQ(WP_BTCD110_FW_UPGRADE(dir.filePath(QStringLiteral("missing.bin"))), 32);
    EXPECT_EQ(WP_BTCD110_FW_UPGRADE(path), 35);
    // A finished upload ends the session, so the state must show dump mode left and the port
    // closed.
    EXPECT_FALSE(photoTrackrState().In_dump_mode);
    EXPECT_FALSE(photoTrackrState().port.isOpen());
    const QList<PhotoTrackrSimulator::Upload> uploads = logger.uploads();
    // One upload in all: the refused call with the missing file sent nothing.
    ASSERT_EQ(uploads.size(), 1);
    QByteArray expected = plainFirmware(0x0A);
    expected.replace(65520, 16, QByteArray(16, '\0'));
    EXPECT_EQ(uploads[0].code, 0x5D);
    EXPECT_EQ(uploads[0].declaredLength, 65536u);
    EXPECT_EQ(uploads[0].data, expected);
    // The candidates are shared by the whole process; clearing them lets later tests search as
    // usual.
    setPhotoTrackrPortCandidates(std::nullopt);
}
