// The JPEG header walker and the metadata splice: damaged headers, profiles split over several
// APP2 chunks (read back by exiftool), and which segments travel into a new file.
#include "store/JpegSegments.h"

#include "TestImages.h"
#include "TestSupport.h"
#include "platform/ImageCodec.h"
#include "platform/Task.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using JpegSegments::Kind;

namespace {

// The two length bytes count themselves but not the marker, hence body size plus 2, stored high
// byte first. A 10-byte body gives 12, written as 00 0C. The body may be at most 65533 bytes, or
// the length no longer fits.
QByteArray segment(unsigned char marker, const QByteArray &body)
{
    const int length = int(body.size()) + 2;
    return QByteArray(1, char(0xFF)) + char(marker) + char(length >> 8) + char(length & 0xFF) +
           body;
}

QByteArray soi()
{
    return QByteArray("\xFF\xD8", 2);
}

// Ten filler bytes stand in for the scan header, and no image data follows. That is enough for the
// header walk, but such a file can't be decoded.
QByteArray sos()
{
    return segment(0xDA, QByteArray(10, '\1'));
}

QList<Kind> kinds(const QByteArray &jpeg)
{
    QList<Kind> out;
    for (const JpegSegments::Segment &s : JpegSegments::headerSegments(jpeg))
        out << JpegSegments::kindOf(jpeg, s);
    return out;
}

// The explicit sizes here and below are needed because the literals contain NUL bytes. Without
// them QByteArray would stop at the first one and cut off the rest of the signature.
const QByteArray kExif = segment(0xE1, QByteArray("Exif\0\0MM\0*", 10));
const QByteArray kXmp = segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x/>", 33));
const QByteArray kIptc = segment(0xED, QByteArray("Photoshop 3.0\0", 14));
const QByteArray kMpf = segment(0xE2, QByteArray("MPF\0II*\0", 8));
const QByteArray kJfif = segment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
const QByteArray kOther = segment(0xEC, QByteArray("Ducky", 5));

} // namespace

TEST(JpegSegments, HeaderWalkSurvivesDamage)
{
    struct Case
    {
        const char *name;
        QByteArray jpeg;
        QList<Kind> expected;
    };
    // Damage ends the walk but keeps what was found before it. A length of 0x4000 claims 16384
    // bytes where only a few remain, so just the earlier EXIF is listed. A length of 1 can't even
    // cover its own two bytes, and the valid EXIF behind it is not searched for.
    const Case cases[] = {
        {"in file order",
         soi() + kJfif + kExif + kOther + sos(),
         {Kind::Jfif, Kind::Exif, Kind::Other}},
        {"fill bytes before a marker",
         soi() + QByteArray(3, char(0xFF)) + kExif + sos(),
         {Kind::Exif}},
        {"length past the end",
         soi() + kExif + QByteArray("\xFF\xE1\x40\x00Exif", 8),
         {Kind::Exif}},
        {"length too small", soi() + QByteArray("\xFF\xE1\x00\x01", 4) + kExif, {}},
        {"not a JPEG", QByteArray("GIF89a") + kExif, {}},
        {"stops at the scan", soi() + sos() + kExif, {}},
        {"empty", QByteArray(), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kinds(c.jpeg), c.expected) << c.name;
}

TEST(JpegSegments, OnlyMetadataTravelsAndExifComesFirst)
{
    // The carried bytes are whole segments, marker and length included, so they can be passed
    // straight to splice. JFIF, MPF and the unknown segment stay behind.
    const QByteArray source = soi() + kJfif + kExif + kXmp + kMpf + kOther + kIptc + sos();
    EXPECT_EQ(JpegSegments::carriedMetadata(source), kExif + kXmp + kIptc);

    const QByteArray encoded = ImageCodec::encodeJpeg(TestImages::filled(8, 8, 0xff808080), 75);
    // The checks below depend on the encoder writing a JFIF segment first, so the test stops here
    // if it does not.
    ASSERT_EQ(kinds(encoded).value(0), Kind::Jfif);
    // EXIF and JFIF both claim the place right after the start marker, so metadata that begins
    // with EXIF pushes the JFIF out.
    const QByteArray withExif = JpegSegments::splice(encoded, kExif + kIptc);
    EXPECT_EQ(kinds(withExif).mid(0, 2), (QList<Kind>{Kind::Exif, Kind::Iptc}));
    EXPECT_FALSE(kinds(withExif).contains(Kind::Jfif));
    const QByteArray withoutExif = JpegSegments::splice(encoded, kXmp);
    EXPECT_EQ(kinds(withoutExif).mid(0, 2), (QList<Kind>{Kind::Jfif, Kind::Xmp}));
    EXPECT_TRUE(JpegSegments::splice(QByteArray("nope"), kExif).isEmpty());
    QImage decoded;
    EXPECT_TRUE(decoded.loadFromData(withExif, "JPEG")) << "still a valid JPEG";
}

TEST(JpegSegments, SpliceKeepsTheEncodedStreamAroundTheMetadata)
{
    struct Case
    {
        const char *name;
        QByteArray encoded, metadata, expected;
    };
    // Only a JFIF directly after the start marker gives way to EXIF; one further back is kept.
    // Empty metadata returns the stream unchanged, while input that is no JPEG gives an empty
    // result.
    const Case cases[] = {
        {"EXIF takes the JFIF's place", soi() + kJfif + sos(), kExif + kIptc,
         soi() + kExif + kIptc + sos()},
        {"JFIF stays first without EXIF", soi() + kJfif + sos(), kXmp,
         soi() + kJfif + kXmp + sos()},
        {"no JFIF: right after the start", soi() + kOther + sos(), kExif,
         soi() + kExif + kOther + sos()},
        {"a JFIF not first stays", soi() + kOther + kJfif + sos(), kExif,
         soi() + kExif + kOther + kJfif + sos()},
        {"nothing to carry", soi() + kJfif + sos(), {}, soi() + kJfif + sos()},
        {"not a JPEG", QByteArray("nope"), kExif, {}},
    };
    // Hex on both sides keeps a mismatch readable, since the data is binary.
    for (const Case &c : cases)
        EXPECT_EQ(JpegSegments::splice(c.encoded, c.metadata).toHex(), c.expected.toHex())
            << c.name;
}

TEST(JpegSegments, ProfilesSplitIntoChunksAndComeBackWhole)
{
    // A segment holds at most 65535 bytes including its length field, and each ICC chunk also
    // spends 14 on its signature and numbering. That leaves 65519 for the profile, so 150000 bytes
    // need three chunks.
    QByteArray large(150000, '\0');
    // 251 is prime, so the pattern repeats only every 251 bytes and chunks joined in the wrong
    // order show up as a difference.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 31) % 251);
    const QByteArray chunks = JpegSegments::iccSegments(large);
    const QByteArray jpeg = soi() + chunks + sos();
    EXPECT_EQ(kinds(jpeg), (QList<Kind>{Kind::Icc, Kind::Icc, Kind::Icc}));
    EXPECT_EQ(JpegSegments::iccProfile(jpeg), large);

    // Chunks stored out of order still give the profile; a missing or repeated one gives none.
    const QList<JpegSegments::Segment> parts = JpegSegments::headerSegments(jpeg);
    auto part = [&](int n) { return jpeg.mid(parts[n].offset, parts[n].size); };
    EXPECT_EQ(JpegSegments::iccProfile(soi() + part(2) + part(0) + part(1) + sos()), large);
    EXPECT_TRUE(JpegSegments::iccProfile(soi() + part(0) + part(2) + sos()).isEmpty());
    // Three chunks are present, as many as expected, so counting them is not enough to notice that
    // the last is missing and the first is there twice.
    EXPECT_TRUE(JpegSegments::iccProfile(soi() + part(0) + part(0) + part(1) + sos()).isEmpty());
    EXPECT_TRUE(JpegSegments::iccSegments(QByteArray()).isEmpty());

    // The skip comes after the in-process checks, so those still run on a machine without
    // exiftool.
    if (!TestSupport::haveProgram(QStringLiteral("exiftool")))
        GTEST_SKIP() << "exiftool is not installed";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("profiled.jpg"));
    const QByteArray encoded = ImageCodec::encodeJpeg(TestImages::filled(8, 8, 0xff808080), 75);
    ASSERT_TRUE(TestSupport::writeFile(file, JpegSegments::splice(encoded, chunks)));
    const Task::Result peer =
        Task::run(QStringLiteral("exiftool"),
                  {QStringLiteral("-b"), QStringLiteral("-ICC_Profile"), file}, 30000);
    ASSERT_TRUE(peer.ok());
    EXPECT_EQ(peer.standardOutput, large);
}
