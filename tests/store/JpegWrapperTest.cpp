// The metadata reader on hand-made files: the marker walk, directory rules, byte orders,
// GPS and IPTC, and malformed input that must finish quickly with a clean result.
#include "store/JpegWrapper.h"

#include "ExifJpegBuilder.h"
#include "TestSupport.h"
#include "store/PhotoItemTags.h"

#include <QTemporaryDir>
#include <clocale>
#include <gtest/gtest.h>
#include <sys/stat.h>

using ExifJpeg::exifSegment;
using ExifJpeg::iptcSegment;
using ExifJpeg::jpeg;
using ExifJpeg::segment;

namespace {

// GoogleTest builds a new fixture object for each test, so tests never see each other's files.
class JpegWrapperTest : public ::testing::Test
{
protected:
    // Loops write the same name again for each case, so the new bytes must replace the old. EXPECT
    // is used because ASSERT can't appear in a function that returns a value.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(TestSupport::writeFile(path, bytes));
        return path;
    }
    QTemporaryDir dir;
};

// A reader with a file open; fails the test when the file does not open.
struct Opened
{
    // Only stores the return code. A test that needs the file open has to assert that result is 0.
    explicit Opened(const QString &path) { result = reader.OpenFile(path); }
    JpegWrapper reader;
    int result = -1;
};

// A failed lookup gives a marker text, so a missing tag can be told from an empty one. The byte
// count goes along with the pointer, so the conversion need not rely on a terminator.
QString asciiTag(JpegWrapper &reader, std::uint16_t tag)
{
    std::uint16_t format = 0;
    const std::uint8_t *value = nullptr;
    std::uint32_t bytes = 0;
    if (reader.ReadTagValue(tag, &format, &value, &bytes) != 0)
        return QStringLiteral("<missing>");
    return TextFromPicture(reinterpret_cast<const char *>(value), bytes);
}

// The date and the ISO value sit in a second directory reached through the 0x8769 pointer, so
// reading them proves that the pointer is followed. 40000 is above 32767 and would turn negative
// if read as a signed short.
TiffBuilder cameraTiff(bool bigEndian)
{
    TiffBuilder t(bigEndian);
    const int exif = t.addDirectory();
    t.addAscii(0, 0x010F, "Maker");
    t.addAscii(0, 0x0110, "Model X");
    t.addShort(0, 0x0112, 6);
    t.addPointer(0, 0x8769, exif);
    t.addAscii(exif, 0x9003, "2008:07:14 09:30:05");
    t.addShort(exif, 0x8827, 40000);
    return t;
}

} // namespace

TEST_F(JpegWrapperTest, MarkerWalkResults)
{
    const QByteArray exif = exifSegment(cameraTiff(false).build());
    // A frame header: 8 bits per sample, height 0x0030 = 48, width 0x0040 = 64, three components.
    const QByteArray sof = segment(0xC0, QByteArray("\x08\x00\x30\x00\x40\x03", 6));
    // Opening succeeds only when the walk reaches the scan marker, so complete EXIF followed by
    // the end of the image, or by nothing, still gives -1. In the fill cases exif.mid(1) drops the
    // segment's own 0xFF, which leaves runs of exactly six and seven: six pass, seven do not. The
    // skipped section claims 4096 bytes but has 8, so skipping past the end of the file must count
    // as a failure.
    struct Case
    {
        const char *name;
        QByteArray bytes;
        int expected;
    } cases[] = {
        {"plain", jpeg({exif}), 0},
        {"six fill bytes",
         QByteArray("\xFF\xD8", 2) + QByteArray(6, char(0xFF)) + exif.mid(1) + sof +
             QByteArray("\xFF\xDA", 2),
         0},
        {"seven fill bytes",
         QByteArray("\xFF\xD8", 2) + QByteArray(7, char(0xFF)) + exif.mid(1) + sof +
             QByteArray("\xFF\xDA", 2),
         -1},
        {"end of image before scan", QByteArray("\xFF\xD8", 2) + exif + QByteArray("\xFF\xD9", 2),
         -1},
        {"not a JPEG", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 0), -1},
        {"empty", QByteArray(), -1},
        {"length below two", QByteArray("\xFF\xD8\xFF\xE0\x00\x01", 6), -1},
        {"kept section cut short", QByteArray("\xFF\xD8", 2) + exif.left(exif.size() - 5), -1},
        {"skipped section cut short", QByteArray("\xFF\xD8\xFF\xE2\x10\x00", 6) + QByteArray(8, 0),
         -1},
        {"no scan at all", QByteArray("\xFF\xD8", 2) + exif, -1},
    };
    for (const Case &c : cases) {
        JpegWrapper reader;
        EXPECT_EQ(reader.OpenFile(write("m.jpg", c.bytes)), c.expected) << c.name;
    }
    JpegWrapper reader;
    EXPECT_EQ(reader.OpenFile(dir.filePath("missing.jpg")), -1);
    ASSERT_EQ(reader.OpenFile(write("ok.jpg", jpeg({exif}, 640, 480))), 0);
    // An open reader refuses another file with -2, and the refused call must leave the first
    // file's values alone: the size checked next is still 640 by 480.
    EXPECT_EQ(reader.OpenFile(write("ok2.jpg", jpeg({exif}))), -2) << "second open";
    EXPECT_EQ(reader.Width, 640);
    EXPECT_EQ(reader.Height, 480);
    EXPECT_TRUE(reader.IsColor);
    reader.CloseFile();
    EXPECT_EQ(reader.OpenFile(dir.filePath("ok2.jpg")), 0) << "open after close";
}

// A plain blocking open of a pipe with no writer waits for one, so a regression here would hang
// the test rather than fail it.
TEST_F(JpegWrapperTest, FifoIsRefusedWithoutBlocking)
{
    const QString fifo = dir.filePath("pipe.jpg");
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
    JpegWrapper reader;
    EXPECT_EQ(reader.OpenFile(fifo), -1);
    EXPECT_EQ(GetEXIFRotation(fifo), 1);
}

TEST_F(JpegWrapperTest, ReadsNoMoreThanTheSectionsBeforeTheScan)
{
    // The 3000-byte APP2 section is one the reader has no use for, and the scan that follows is
    // 100000 bytes long. Together they show what is skipped and where reading ends.
    const QByteArray head = QByteArray("\xFF\xD8", 2) + exifSegment(cameraTiff(false).build()) +
                            segment(0xE2, QByteArray(3000, 'x')) +
                            segment(0xC0, QByteArray("\x08\x00\x30\x00\x40\x03", 6));
    const QByteArray file = head + QByteArray("\xFF\xDA", 2) + QByteArray(100000, char(0x11));
    Opened o(write("big.jpg", file));
    ASSERT_EQ(o.result, 0);
    // The two extra bytes are the scan marker itself; nothing behind it may be read.
    EXPECT_LE(o.reader.bytesRead(), head.size() + 2);
    // Reading the APP2 body would bring the count close to the full head size. The limit lies 2000
    // below that, leaving some room for buffering.
    EXPECT_LT(o.reader.bytesRead(), head.size() - 2000) << "skipped sections are not read";
}

TEST_F(JpegWrapperTest, TagsInBothByteOrders)
{
    // The same tags are built in both byte orders, and the results may differ only in the reported
    // order and the CPU name derived from it.
    for (const bool big : {false, true}) {
        Opened o(write("t.jpg", jpeg({exifSegment(cameraTiff(big).build())})));
        ASSERT_EQ(o.result, 0);
        EXPECT_EQ(asciiTag(o.reader, 0x0110), "Model X") << big;
        EXPECT_EQ(asciiTag(o.reader, 0x9003), "2008:07:14 09:30:05") << big;
        EXPECT_EQ(asciiTag(o.reader, 0x9004), "<missing>") << big;
        EXPECT_EQ(o.reader.BigEndian, big);
        const QMap<QString, QString> v = ReadPhotoItemTags(dir.filePath("t.jpg"));
        EXPECT_EQ(v.value("ISOSpeed"), "40000") << "SHORT is unsigned";
        EXPECT_EQ(v.value("CPU"), big ? "Motorola" : "Intel");
        EXPECT_EQ(v.value("CaptureDate"), "2008-07-14 09:30:05");
        EXPECT_EQ(GetEXIFRotation(dir.filePath("t.jpg")), 6);
    }
}

TEST_F(JpegWrapperTest, WalkResults)
{
    // Refuses the first entry it is given. A walk stopped by its observer still counts as a
    // success, so the first case expects 0 from both readers.
    struct Stop : TagReadObserver
    {
        bool ExifRead(std::uint16_t, std::uint16_t, const std::uint8_t *, std::uint32_t) override
        {
            return false;
        }
        bool IptcRead(std::uint16_t, const char *) override { return false; }
        bool GpsRead(std::uint16_t, std::uint16_t, const std::uint8_t *, std::uint32_t) override
        {
            return false;
        }
    } stop;
    const QByteArray tiff = cameraTiff(true).build();
    // The EXIF walk returns -1 when there is no usable section: none at all, XMP in its place, or
    // an unknown byte-order mark. A valid mark with nothing behind it is accepted and returns 0,
    // just without entries.
    struct Case
    {
        const char *name;
        QList<QByteArray> segments;
        int exif, iptc;
    } cases[] = {
        {"exif and iptc", {exifSegment(tiff), iptcSegment({{25, "k"}})}, 0, 0},
        {"no sections", {}, -1, -1},
        {"xmp in the first APP1", {segment(0xE1, "http://ns.adobe.com/xap/1.0/\0x")}, -1, -1},
        {"no byte-order mark", {segment(0xE1, QByteArray("Exif\0\0XX\0\x2a", 10))}, -1, -1},
        {"byte-order mark only", {segment(0xE1, QByteArray("Exif\0\0MM", 8))}, 0, -1},
    };
    for (const Case &c : cases) {
        Opened o(write("w.jpg", jpeg(c.segments)));
        ASSERT_EQ(o.result, 0) << c.name;
        EXPECT_EQ(o.reader.ReadTagValue(&stop), c.exif) << c.name;
        EXPECT_EQ(o.reader.ReadIPTCTagValue(&stop), c.iptc) << c.name;
        // A null observer gives -1 even for the case where both sections are present.
        EXPECT_EQ(o.reader.ReadTagValue(nullptr), -1) << c.name;
        EXPECT_EQ(o.reader.ReadIPTCTagValue(nullptr), -1) << c.name;
    }
}

TEST_F(JpegWrapperTest, ByteOrderHelpers)
{
    // No file is opened: the helpers work on a fresh reader, which decodes as little-endian.
    JpegWrapper r;
    const std::uint8_t ffff[2] = {0xFF, 0xFF};
    EXPECT_EQ(r.Get16u(ffff), 65535);
    EXPECT_EQ(r.ConvertAnyFormat(ffff, JpegWrapper::FMT_SSHORT), -1);
    EXPECT_EQ(r.ConvertAnyFormat(ffff, JpegWrapper::FMT_USHORT), 65535);
    // 5/0 must come out as 0 instead of dividing by zero.
    const std::uint8_t zeroDen[8] = {5, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(r.GetURational(zeroDen), 0);
    EXPECT_EQ(r.GetSRational(zeroDen), 0);
    const std::uint8_t big[8] = {0, 0, 0, 0x80, 1, 0, 0, 0}; // 2^31 / 1, little-endian
    // The same eight bytes are read twice. The numerator 0x80000000 is 2147483648 unsigned and
    // -2147483648 signed, so mixing up the two formats shows.
    EXPECT_EQ(r.ConvertAnyFormat(big, JpegWrapper::FMT_URATIONAL), 2147483648.0);
    EXPECT_EQ(r.ConvertAnyFormat(big, JpegWrapper::FMT_SRATIONAL), -2147483648.0);
    // Text has no numeric value, so the conversion gives 0.
    EXPECT_EQ(r.ConvertAnyFormat(big, JpegWrapper::FMT_STRING), 0);
}

TEST_F(JpegWrapperTest, DirectoryEndRule)
{
    // IFD0 with one inline entry ends at 22; its link needs four more bytes.
    TiffBuilder t;
    // The text is short enough for the entry's four-byte value field, so no data follows the
    // directory and the cuts below affect only its end and its link.
    t.addAscii(0, 0x010F, "ab");
    const QByteArray full = t.build();
    // The directory ends at 8 header bytes + 2 for the count + 12 for the entry = 22. It is read
    // when the data stops exactly there, two bytes later, or after the full four-byte link. One or
    // three spare bytes, or a directory one byte short, make the reader ignore it.
    struct Case
    {
        int delta; // data length minus directory end
        bool read;
    } cases[] = {{-1, false}, {0, true}, {1, false}, {2, true}, {3, false}, {4, true}};
    for (const Case &c : cases) {
        // Cuts the TIFF data to between 21 and 26 bytes. The segment is built around the cut data,
        // so its length is right and the file still opens.
        const QByteArray tiff = full.left(22 + c.delta);
        Opened o(write("d.jpg", jpeg({exifSegment(tiff)})));
        ASSERT_EQ(o.result, 0);
        EXPECT_EQ(asciiTag(o.reader, 0x010F), c.read ? "ab" : "<missing>") << c.delta;
    }
}

TEST_F(JpegWrapperTest, GpsPosition)
{
    using R = QList<QPair<quint32, quint32>>;
    // Positions are degrees, minutes and seconds: 33 + 52/60 + 12/3600 = 33.87, negative for S or
    // W. An altitude reference of 1 means below sea level, so 125/10 becomes -12.5. One zero
    // denominator makes the whole latitude 0, not the 10 degrees that could still be read, and two
    // numbers instead of three do the same. The other values are unaffected.
    struct Case
    {
        const char *name;
        R latitude;
        const char *latRef;
        R longitude;
        const char *lonRef;
        std::uint8_t altRef;
        R altitude;
        std::uint16_t directionTag;
        double lat, lon, alt, direction;
    } cases[] = {
        {"south west below",
         {{33, 1}, {52, 1}, {12, 1}},
         "S",
         {{151, 1}, {12, 1}, {36, 1}},
         "W",
         1,
         {{125, 10}},
         0x0011,
         -33.87,
         -151.21,
         -12.5,
         0},
        {"north east",
         {{43, 1}, {2805, 100}, {0, 1}},
         "N",
         {{11, 1}, {5311, 100}, {0, 1}},
         "E",
         0,
         {{50, 1}},
         0x0011,
         43.4675,
         11.8852,
         50,
         0},
        {"only a destination bearing",
         {{10, 1}, {0, 1}, {0, 1}},
         "N",
         {{20, 1}, {0, 1}, {0, 1}},
         "E",
         0,
         {{1, 1}},
         0x0017,
         10,
         20,
         1,
         -1},
        {"zero denominator",
         {{10, 1}, {30, 0}, {0, 1}},
         "N",
         {{20, 1}, {0, 1}, {0, 1}},
         "E",
         0,
         {{7, 0}},
         0x0011,
         0,
         0,
         0,
         0},
        {"short latitude",
         {{10, 1}, {30, 1}},
         "N",
         {{20, 1}, {0, 1}, {0, 1}},
         "E",
         0,
         {{1, 1}},
         0x0011,
         0,
         20,
         1,
         0},
    };
    for (const Case &c : cases) {
        TiffBuilder t;
        const int gps = t.addDirectory();
        t.addAscii(0, 0x0110, "M");
        t.addPointer(0, 0x8825, gps);
        // The tag number 0 is valid here; a walk that took it for an end mark would lose the
        // entries that follow.
        t.add(gps, 0x0000, 1, 4, QByteArray("\x02\x02\x00\x00", 4)); // GPSVersionID first
        t.addAscii(gps, 0x0001, c.latRef);
        t.addRationals(gps, 0x0002, c.latitude);
        t.addAscii(gps, 0x0003, c.lonRef);
        t.addRationals(gps, 0x0004, c.longitude);
        t.add(gps, 0x0005, 1, 1, QByteArray(1, char(c.altRef)));
        t.addRationals(gps, 0x0006, c.altitude);
        // 2705/10 is 270.5. Only tag 0x0011 may supply the direction; under 0x0017 the same value
        // must be ignored and the result stays -1.
        t.addRationals(gps, c.directionTag, {{2705, 10}});
        Opened o(write("g.jpg", jpeg({exifSegment(t.build())})));
        ASSERT_EQ(o.result, 0);
        // No case expects 9, so an output that the call fails to write is noticed, even where the
        // right answer is 0.
        double lon = 9, lat = 9, alt = 9, direction = 9;
        EXPECT_EQ(o.reader.ReadGPSTags(&lon, &lat, &alt, &direction), 1) << c.name;
        // The expected coordinates are rounded to four decimals: 11 + 53.11/60 is 11.88517, listed
        // as 11.8852. Hence the wider tolerance than for altitude.
        EXPECT_NEAR(lat, c.lat, 1e-4) << c.name;
        EXPECT_NEAR(lon, c.lon, 1e-4) << c.name;
        EXPECT_NEAR(alt, c.alt, 1e-9) << c.name;
        EXPECT_NEAR(direction, c.directionTag == 0x0011 ? 270.5 : -1, 1e-9) << c.name;
    }
    Opened none(write("n.jpg", jpeg({exifSegment(cameraTiff(false).build())})));
    double lon, lat, alt, direction;
    // Without a GPS directory the call returns 0 but still sets the direction to -1, so a caller
    // can't mistake it for north.
    EXPECT_EQ(none.reader.ReadGPSTags(&lon, &lat, &alt, &direction), 0);
    EXPECT_EQ(direction, -1);
}

TEST_F(JpegWrapperTest, IptcDatasets)
{
    // The number in each pair is the dataset within record 2. Lookups put the record in the high
    // byte, so keyword dataset 25 is 0x0219 and caption dataset 120 is 0x0278.
    struct Case
    {
        const char *name;
        QList<QPair<int, QByteArray>> datasets;
        QByteArray keywords;
        QByteArray caption; // "<missing>" when absent
    } cases[] = {
        {"two keywords",
         {{25, "Paris"}, {20, "skipped"}, {120, "Note"}, {25, "Louvre"}},
         "Paris;Louvre",
         "Note"},
        {"no keywords", {{120, "Only a note"}}, "", "Only a note"},
        {"utf-8",
         {{25, "\xce\xb8\xce\xac\xce\xbb\xce\xb1\xcf\x83\xcf\x83\xce\xb1"}}, // θάλασσα
         "\xce\xb8\xce\xac\xce\xbb\xce\xb1\xcf\x83\xcf\x83\xce\xb1",
         "<missing>"},
    };
    for (const Case &c : cases) {
        Opened o(write("i.jpg", jpeg({iptcSegment(c.datasets)})));
        ASSERT_EQ(o.result, 0);
        QByteArray text;
        // Keywords are joined with semicolons. When the section has none, the call still succeeds
        // and the text is empty.
        EXPECT_EQ(o.reader.ReadIPTCTagValue(0x0219, &text), 0) << c.name;
        EXPECT_EQ(text, c.keywords) << c.name;
        const int found = o.reader.ReadIPTCTagValue(0x0278, &text);
        // The buffer still holds the keywords from the call before, so it is looked at only when
        // the lookup returned 0.
        EXPECT_EQ(found == 0 ? text : QByteArray("<missing>"), c.caption) << c.name;
        // Dataset 20 is reported as absent even in the first case, where the section does contain
        // one.
        EXPECT_EQ(o.reader.ReadIPTCTagValue(0x0214, &text), -2) << c.name;
    }
    // A dataset that claims more bytes than the section holds ends the walk cleanly.
    QByteArray cut = iptcSegment({{25, "one"}, {25, "two"}});
    // The last three bytes are "two", and the one before them is the low byte of its length. It
    // changes from 3 to 127, far past the end, so only the first keyword survives.
    cut[cut.size() - 4] = char(0x7F);
    Opened o(write("cut.jpg", jpeg({cut})));
    QByteArray text;
    EXPECT_EQ(o.reader.ReadIPTCTagValue(0x0219, &text), 0);
    EXPECT_EQ(text, "one");
    Opened plain(write("p.jpg", jpeg({})));
    // With no IPTC section at all the keyword lookup gives -2, unlike a section that merely has no
    // keywords.
    EXPECT_EQ(plain.reader.ReadIPTCTagValue(0x0219, &text), -2);
}

TEST_F(JpegWrapperTest, OnlyFirstApp1AndManySegments)
{
    const QByteArray exif = exifSegment(cameraTiff(false).build());
    const QByteArray xmp = segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x/>");
    // Only the first APP1 is considered: XMP there hides the EXIF behind it, although the file
    // opens normally.
    Opened xmpFirst(write("x.jpg", jpeg({xmp, exif})));
    ASSERT_EQ(xmpFirst.result, 0);
    EXPECT_EQ(asciiTag(xmpFirst.reader, 0x0110), "<missing>");

    QList<QByteArray> many;
    // Forty segments of no interest come first, so a reader with a small fixed table that counts
    // them would have no room left for the EXIF and IPTC data.
    for (int i = 0; i < 40; ++i)
        many.append(segment(0xE2, QByteArray(10, char('a' + i % 26))));
    many.append(exif);
    many.append(iptcSegment({{25, "kept"}}));
    Opened o(write("many.jpg", jpeg(many)));
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(asciiTag(o.reader, 0x0110), "Model X");
    QByteArray text;
    EXPECT_EQ(o.reader.ReadIPTCTagValue(0x0219, &text), 0);
    EXPECT_EQ(text, "kept");
}

TEST_F(JpegWrapperTest, MalformedDirectoriesFinish)
{
    struct Case
    {
        const char *name;
        QByteArray tiff;
    };
    QList<Case> cases;
    {
        TiffBuilder t;
        t.addAscii(0, 0x0110, "loop");
        t.link(0, 0);
        cases.append({"self-linking IFD", t.build()});
    }
    {
        // Two directories hold 200 pointers each, half to themselves and half to the other, and
        // their links form a loop as well. Followed without a limit, each level multiplies the
        // work by 200: 40000 directory visits after just two levels.
        TiffBuilder t;
        const int a = t.addDirectory();
        for (int i = 0; i < 200; ++i)
            t.addPointer(0, 0x8769, i % 2 ? 0 : a);
        for (int i = 0; i < 200; ++i)
            t.addPointer(a, 0x8769, i % 2 ? 0 : a);
        t.link(0, a);
        t.link(a, 0);
        cases.append({"fanned-out loop", t.build()});
    }
    {
        TiffBuilder t;
        t.add(0, 0x0110, 5, 0x20000000, t.u32(0xFFFFFFF8)); // offset + size wraps in 32 bits
        // Type 12 takes eight bytes per value, so in 32 bits this size becomes 0xFFFFFFF8. Adding
        // the offset 16 wraps it to 8, which would pass a bounds check done in 32 bits.
        t.add(0, 0x010F, 12, 0xFFFFFFFF, t.u32(16));
        cases.append({"offset overflow", t.build()});
    }
    {
        TiffBuilder t;
        QByteArray tiff = t.build();
        // The entry count follows the 8-byte header. Two 0xFF bytes read the same in either byte
        // order.
        tiff[8] = char(0xFF);
        tiff[9] = char(0xFF); // 65535 entries in a few bytes
        cases.append({"entry count past the end", tiff});
    }
    {
        TiffBuilder t;
        t.addAscii(0, 0x0110, "x");
        QByteArray tiff = t.build();
        // Bytes 4 to 7 of the header hold the offset of the first directory.
        tiff.replace(4, 4, t.u32(0xFFFFFFF0));
        cases.append({"IFD0 beyond the data", tiff});
    }
    {
        TiffBuilder t;
        const int gps = t.addDirectory();
        t.addPointer(0, 0x8825, gps);
        t.addRationals(gps, 0x0002, {{0, 0}, {0, 0}, {0, 0}});
        t.addRationals(gps, 0x0006, {{0, 0}});
        t.addRationals(gps, 0x0011, {{0, 0}});
        t.add(gps, 0x0004, 5, 1, QByteArray(4, 0)); // one rational claimed, four bytes given
        cases.append({"zero denominators", t.build()});
    }
    cases.append({"bad byte order", QByteArray("XX\0\x2a\0\0\0\x08", 8)});
    cases.append({"header only", QByteArray("II", 2)});

    // Always asks for more, so the walk has to end by its own rules and not because the observer
    // stopped it.
    struct Counter : TagReadObserver
    {
        bool ExifRead(std::uint16_t, std::uint16_t, const std::uint8_t *, std::uint32_t) override
        {
            return ++entries, true;
        }
        bool IptcRead(std::uint16_t, const char *) override { return true; }
        bool GpsRead(std::uint16_t, std::uint16_t, const std::uint8_t *, std::uint32_t) override
        {
            return ++entries, true;
        }
        long entries = 0;
    };
    // Only the TIFF data is damaged and the JPEG around it is valid, so each file must open. What
    // is tested is the directory walk, not the marker walk.
    for (const Case &c : cases) {
        const QString path = write("bad.jpg", jpeg({exifSegment(c.tiff)}));
        Opened o(path);
        ASSERT_EQ(o.result, 0) << c.name;
        Counter counter;
        o.reader.ReadTagValue(&counter);
        // A generous ceiling: the largest case has 400 real entries, and revisiting its
        // directories without a limit would soon go beyond 10000.
        EXPECT_LT(counter.entries, 10000) << c.name;
        const QMap<QString, QString> v = ReadPhotoItemTags(path);
        for (const char *key : {"Latitude", "Longitude", "Elevation", "Heading"})
            EXPECT_FALSE(v.contains(key)) << c.name << " " << key;
        // An orientation that can't be read counts as 1, the same value a missing file gives.
        EXPECT_EQ(GetEXIFRotation(path), 1) << c.name;
    }
}

TEST_F(JpegWrapperTest, ItemValueConversions)
{
    std::setlocale(LC_ALL, ""); // as QCoreApplication does: the user's decimal comma
    using R = QList<QPair<quint32, quint32>>;
    // Tag 0x9202 is a logarithmic aperture: 5 means the square root of 2 to the fifth power, 5.66,
    // shown as 5.7, while 0x829D is already the f-number. An exposure is written as a fraction
    // where that fits, so 0.5 becomes 1/2. But 1/0.8 is 1.25, which no whole denominator matches,
    // so 0.8 stays decimal. The expected texts use a point in any locale.
    struct Case
    {
        const char *name;
        std::uint16_t tag;
        R value;
        const char *key;
        const char *expected;
    } cases[] = {
        {"aperture value 5", 0x9202, {{5, 1}}, "Aperture", "f 5.7"},
        {"f-number", 0x829D, {{71, 10}}, "Aperture", "f 7.1"},
        {"1/250 s", 0x829A, {{1, 250}}, "ShutterSpeed", "1/250 sec"},
        {"0.8 s", 0x829A, {{8, 10}}, "ShutterSpeed", "0.80 sec"},
        {"0.5 s", 0x829A, {{1, 2}}, "ShutterSpeed", "1/2 sec"},
        {"zero exposure", 0x829A, {{0, 1}}, "ShutterSpeed", "0.00 sec"},
        {"focal length", 0x920A, {{135, 1}}, "FocalLength", "135.0 mm"},
        {"distance", 0x9206, {{1234, 1000}}, "FocusDistance", "1.23 m"},
        {"distance 0/0", 0x9206, {{0, 0}}, "FocusDistance", "0.00 m"},
    };
    for (const Case &c : cases) {
        TiffBuilder t;
        const int exif = t.addDirectory();
        t.addPointer(0, 0x8769, exif);
        t.addRationals(exif, c.tag, c.value);
        // The lowest bit of the flash value says whether it fired. 0x19 has it set along with
        // other bits, so comparing the whole value with 1 would not give "On".
        t.addShort(exif, 0x9209, 0x19);
        const QString path = write("v.jpg", jpeg({exifSegment(t.build())}));
        const QMap<QString, QString> v = ReadPhotoItemTags(path);
        EXPECT_EQ(v.value(c.key), c.expected) << c.name;
        EXPECT_EQ(v.value("Flash"), "On") << c.name;
    }
}

TEST_F(JpegWrapperTest, CaptureDateRules)
{
    // The length is passed along, so 19 characters without a terminator are accepted, but a 20th
    // byte must be NUL. A date of all zeros, a T between date and time, or missing seconds give an
    // empty text.
    struct Case
    {
        QByteArray bytes;
        const char *expected;
    } cases[] = {
        {QByteArray("2008:07:14 09:30:05\0", 20), "2008-07-14 09:30:05"},
        {QByteArray("2005:08:13 09:47:23", 19), "2005-08-13 09:47:23"},
        {QByteArray("0000:00:00 00:00:00\0", 20), ""},
        {QByteArray("2008:07:14T09:30:05\0", 20), ""},
        {QByteArray("2008:07:14 09:30:05X", 20), ""},
        {QByteArray("2008:07:14 09:30", 16), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CaptureDateFromExif(c.bytes.constData(), unsigned(c.bytes.size())), c.expected)
            << c.bytes.constData();
}

TEST(GetEXIFRotationTest, FixtureOrientations)
{
    for (const char *shape : {"landscape", "portrait"}) {
        // Each fixture is named after the orientation stored in it, so the loop counter is also
        // the expected result.
        for (int n = 1; n <= 8; ++n) {
            const QString path = TestSupport::fixture(
                QStringLiteral("photos/orientation/%1_%2.jpg").arg(shape).arg(n));
            EXPECT_EQ(GetEXIFRotation(path), n) << shape << n;
        }
    }
    // A file that is no JPEG and one that does not exist both count as upright, so callers need no
    // separate error path.
    EXPECT_EQ(GetEXIFRotation(TestSupport::fixture("photos/tiff/BSG1.tiff")), 1);
    EXPECT_EQ(GetEXIFRotation(TestSupport::fixture("photos/no_such.jpg")), 1);
}
