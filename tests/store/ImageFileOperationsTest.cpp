// The path-level image functions on real files: sizes of previews and thumbnails, the
// panorama cut, edits in place that never lose the original, metadata carried through an
// edit or a conversion (checked by exiftool), the RAW and PSD converters' failure paths and
// the stereo split.
#include "store/ImageFileOperations.h"

#include "TestImages.h"
#include "TestSupport.h"
#include "platform/ImageCodec.h"
#include "platform/Task.h"
#include "store/ImageProcess.h"
#include "store/JpegSegments.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using TestImages::filled;
using TestImages::noisy;
using TestImages::storedSize;

QByteArray u16le(int v)
{
    // The masks keep each part within one byte, so 0x0103 comes out as 03 01, the order a TIFF
    // block marked "II" is read in.
    return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF);
}

QByteArray u32le(quint32 v)
{
    // The low half goes first, so 8 becomes 08 00 00 00.
    return u16le(int(v & 0xFFFF)) + u16le(int(v >> 16));
}

QByteArray segment(unsigned char marker, const QByteArray &body)
{
    // A JPEG segment's length counts its own two bytes but not the marker. The 20-byte EXIF body
    // below is stored with 22, high byte first. The field has two bytes, so a body may hold at
    // most 65533.
    const int length = int(body.size()) + 2;
    return QByteArray(1, char(0xFF)) + char(marker) + char(length >> 8) + char(length & 0xFF) +
           body;
}

// A JPEG whose first segment after the start of image is a small EXIF block, and optionally
// a multi-picture index naming a second picture.
QByteArray exifJpeg(QRgb colour, const QByteArray &extraSegments = {})
{
    const QByteArray encoded = ImageCodec::encodeJpeg(filled(32, 24, colour), 90);
    // The lengths are given because the literals hold null characters, where a plain conversion
    // would stop. After the ten bytes of signature and TIFF header come the directory's offset
    // (8), an entry count of 0 and a next-directory offset of 0.
    const QByteArray exif =
        segment(0xE1, QByteArray("Exif\0\0II*\0", 10) + u32le(8) + u16le(0) + u32le(0));
    return JpegSegments::splice(encoded, exif + extraSegments);
}

// Builds the index as a little-endian TIFF block with one directory. The sizes change only the
// contents of fixed-width fields, never the segment's length, and makeStereo relies on that when
// it builds the same picture twice.
QByteArray mpfSegment(quint32 firstSize, quint32 secondSize, quint32 secondOffset)
{
    QByteArray tiff = QByteArray("II*\0", 4) + u32le(8);
    // The directory announces three entries of 12 bytes: tag, type, count, then a value or an
    // offset. The number here has to match the entries appended below, and so does the 3 in
    // entriesAt.
    tiff += u16le(3);
    tiff += u16le(0xB000) + u16le(7) + u32le(4) + QByteArray("0100");
    tiff += u16le(0xB001) + u16le(4) + u32le(1) + u32le(2);
    // Where the picture list begins, counted from the TIFF header: 8 for the header, 2 for the
    // entry count, 36 for the three entries and 4 for the next-directory offset, which makes 50.
    const quint32 entriesAt = 8 + 2 + 3 * 12 + 4;
    // Two records of 16 bytes do not fit in an entry's four value bytes, so the entry holds their
    // offset instead.
    tiff += u16le(0xB002) + u16le(7) + u32le(32) + u32le(entriesAt);
    tiff += u32le(0);
    // The first picture's offset is written as 0, since it starts the file. The second's is
    // counted from this block's TIFF header and not from the start of the file.
    tiff += u32le(0x20030000) + u32le(firstSize) + u32le(0) + u16le(0) + u16le(0);
    tiff += u32le(0x00020002) + u32le(secondSize) + u32le(secondOffset) + u16le(0) + u16le(0);
    return segment(0xE2, QByteArray("MPF\0", 4) + tiff);
}

// Two pictures one after the other, the first with an index naming the second.
struct Stereo
{
    // The file is exactly left followed by right, so a split can be compared with the two parts
    // byte for byte.
    QByteArray file, left, right;
};

QByteArray u16be(int v)
{
    // High byte first, as IPTC and Photoshop resource blocks store their numbers: 4 becomes 00 04.
    return QByteArray(1, char((v >> 8) & 0xFF)) + char(v & 0xFF);
}

// A JPEG with an ICC profile, an IPTC caption and an XMP packet, as editors write them.
QByteArray profiledJpeg()
{
    const QByteArray caption = "Harbour at dawn";
    // Each IPTC dataset is a three-byte tag, a two-byte length and the data. The first takes 3 + 2
    // + 2 = 7 bytes and the caption 3 + 2 + 15 = 20.
    QByteArray iptc = QByteArray("\x1C\x02\x00", 3) + u16be(2) + u16be(4);
    iptc += QByteArray("\x1C\x02\x78", 3) + u16be(int(caption.size())) + caption;
    // Resource data is padded to an even length, so the 27 bytes above become 28.
    if (iptc.size() % 2)
        iptc += '\0';
    // The two zero bytes are an empty resource name. The resource size is a 32-bit number, written
    // here as a zero high half and the low half.
    const QByteArray irb = QByteArray("Photoshop 3.0\0", 14) + "8BIM" + u16be(0x0404) +
                           QByteArray(2, '\0') + u16be(0) + u16be(int(iptc.size())) + iptc;
    const QByteArray xmp =
        QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) +
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
        "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:creator><rdf:Seq><rdf:li>Orvo "
        "tester</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>";
    // The profile arrives already wrapped in segments, unlike the XMP and IPTC bodies, which still
    // go through segment().
    const QByteArray icc = JpegSegments::iccSegments(QColorSpace(QColorSpace::SRgb).iccProfile());
    return JpegSegments::splice(exifJpeg(0xff8090a0),
                                segment(0xE1, xmp) + icc + segment(0xED, irb));
}

// Builds the right picture first because the left one's index has to name its size. The left one
// is then encoded twice: once with zeros to measure it, once with the real numbers.
Stereo makeStereo()
{
    const QByteArray right = exifJpeg(0xff2040c0);
    // The index's size is fixed, so a first draft finds where the index begins.
    const QByteArray draft = exifJpeg(0xffc04020, mpfSegment(0, 0, 0));
    // Index offsets count from its TIFF header, which lies 8 bytes into the segment: two of
    // marker, two of length and four of "MPF" with its null.
    qsizetype base = 0;
    for (const JpegSegments::Segment &s : JpegSegments::headerSegments(draft))
        if (JpegSegments::kindOf(draft, s) == JpegSegments::Kind::Mpf)
            base = s.offset + 8;
    // The right picture starts where the left one ends, so its offset is the left one's size less
    // the position of the index's TIFF header. The draft's size can stand for the left one's
    // because both have the same layout.
    const QByteArray left =
        exifJpeg(0xffc04020, mpfSegment(quint32(draft.size()), quint32(right.size()),
                                        quint32(draft.size() - base)));
    return {left + right, left, right};
}

// Gives each test a folder of its own and points the home directory into it. Environment, JPEG
// quality and converters belong to the whole process, so SetUp puts them into a known state before
// a test and none may rely on what another left.
class ImageFileOperations : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Kept from SetUp to TearDown, because the folder the variables point into is removed together
    // with the fixture.
    QByteArray savedHome, savedConfig;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The Temporary Files folder lives under the XDG Documents folder of this home.
        savedHome = qgetenv("HOME");
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        // Has to come before the first image call of the test, so that intermediate files go below
        // the test's folder and not into the real home.
        qputenv("HOME", dir.filePath(QStringLiteral("home")).toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("home/.config")).toUtf8());
        QDir().mkpath(dir.filePath(QStringLiteral("home")));
        // AdjustmentWritesWhatTheEngineWrites leaves the quality at 1023. Setting it again here
        // keeps that from reaching the tests that run later.
        IPSetPreferredCodecJPEGQuality(768);
        IPSetRawConverter(QStringLiteral("dcraw"));
        IPSetPsdConverter(QStringLiteral("convert"));
    }
    void TearDown() override
    {
        qputenv("HOME", savedHome);
        qputenv("XDG_CONFIG_HOME", savedConfig);
        // A stub set by a test lives in its temporary folder. Were its path left in place, later
        // conversions would try to start a script that no longer exists.
        IPSetRawConverter(QStringLiteral("dcraw"));
        IPSetPsdConverter(QStringLiteral("convert"));
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    // Where the conversion tests look for leftovers. The path is built on the home folder set in
    // SetUp and has to follow the layout the application uses there.
    QString temporaryFiles() const
    {
        return path(QStringLiteral("home/Documents/Orvo User Data/Temporary Files"));
    }
    // Encodes at quality 90 and returns the full path. The check is an EXPECT because an ASSERT
    // returns without a value and so compiles only in functions returning void.
    QString writeJpeg(const QString &name, const QImage &image) const
    {
        const QString file = path(name);
        EXPECT_TRUE(TestSupport::writeFile(file, ImageCodec::encodeJpeg(image, 90)));
        return file;
    }
    // Tests edit the copy, so the shared fixture stays as it is. QFile::copy does not overwrite,
    // so the name has to be new in the test's folder.
    QString copyFixture(const QString &relative, const QString &name) const
    {
        const QString file = path(name);
        EXPECT_TRUE(QFile::copy(TestSupport::fixture(relative), file)) << relative.toStdString();
        return file;
    }
    // Lists the files directly in the test's folder, sorted by name so that they compare with a
    // literal list. Hidden ones are included to show up stray temporary files, while folders such
    // as the home are left out.
    QStringList entries() const
    {
        return QDir(dir.path())
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Writes a shell script that plays a converter and returns its path. A second call with the
    // same name replaces the script, which lets a table of cases run through one stub name.
    QString stub(const QString &name, const QByteArray &script) const
    {
        const QString file = path(name);
        EXPECT_TRUE(TestSupport::writeFile(file, "#!/bin/sh\n" + script));
        // A newly written file is not executable, and without the owner's execute bit the script
        // could not be started by its path.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return file;
    }
};

} // namespace

TEST(ImageFileKinds, ExtensionsDecideTheKind)
{
    struct Case
    {
        const char *path;
        bool jpeg, tiff, raw, stereo, image, video, h264;
    };
    // Upper and lower case count alike, and only the last extension of the last path component
    // matters: "/a.jpg/notes" and "photo.jpg.txt" have no kind. The kinds overlap, as TIFF counts
    // as RAW too and MPO is an image without being a JPEG.
    const Case cases[] = {
        {"/a/photo.jpg", true, false, false, false, true, false, false},
        {"/a/PHOTO.JPEG", true, false, false, false, true, false, false},
        {"/a/scan.TIF", false, true, true, false, true, false, false},
        {"/a/scan.tiff", false, true, true, false, true, false, false},
        {"/a/raw.nef", false, false, true, false, true, false, false},
        {"/a/raw.CR2", false, false, true, false, true, false, false},
        {"/a/raw.rw2", false, false, true, false, true, false, false},
        {"/a/pair.MPO", false, false, false, true, true, false, false},
        {"/a/layers.psd", false, false, false, false, true, false, false},
        {"/a/icon.png", false, false, false, false, true, false, false},
        {"/a/clip.MOV", false, false, false, false, false, true, false},
        {"/a/clip.m4v", false, false, false, false, false, true, true},
        {"/a/clip.mpeg", false, false, false, false, false, true, false},
        {"/a.jpg/notes", false, false, false, false, false, false, false},
        {"/a/photo.jpg.txt", false, false, false, false, false, false, false},
        {"/a/noextension", false, false, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        // No file exists at these paths, so the answers can come from the name alone.
        const QString p = QString::fromUtf8(c.path);
        EXPECT_EQ(IsJpegFile(p), c.jpeg) << c.path;
        EXPECT_EQ(IsTiffFile(p), c.tiff) << c.path;
        EXPECT_EQ(IsRawFile(p), c.raw) << c.path;
        EXPECT_EQ(IsStereoImageFile(p), c.stereo) << c.path;
        EXPECT_EQ(IsImageFile(p), c.image) << c.path;
        EXPECT_EQ(IsVideoFile(p), c.video) << c.path;
        EXPECT_EQ(IsH264VideoFile(p), c.h264) << c.path;
    }
}

TEST(ImageFileKinds, PreviewNamesAndPanoramas)
{
    // A JPEG name stays untouched, including its case. Other names keep their extension and gain
    // ".jpg", so the previews of IMG_1.CR2 and IMG_1.jpg do not fall on the same name.
    const std::pair<const char *, const char *> names[] = {{"IMG_1.jpg", "IMG_1.jpg"},
                                                           {"IMG_1.JPEG", "IMG_1.JPEG"},
                                                           {"IMG_1.CR2", "IMG_1.CR2.jpg"},
                                                           {"scan.tif", "scan.tif.jpg"},
                                                           {"noext", "noext.jpg"}};
    for (auto [name, expected] : names)
        EXPECT_EQ(JpegFileName(QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;

    // Neighbouring shapes pin the limits. A ratio of exactly 4.5 is no panorama and one more
    // column makes it one. 2000 x 220 is refused though it is nine times as wide as high, while
    // 221 rows pass. A tall picture does not count.
    const struct
    {
        int width, height;
        bool panorama;
    } shapes[] = {{4500, 1000, false}, {4501, 1000, true}, {6000, 1000, true},
                  {2000, 220, false},  {2000, 221, true},  {1000, 4500, false}};
    for (const auto &s : shapes)
        EXPECT_EQ(IsPanorama(s.width, s.height), s.panorama) << s.width << "x" << s.height;
}

TEST_F(ImageFileOperations, PreviewAndThumbnailFollowTheFitRule)
{
    struct Case
    {
        const char *name;
        QSize picture;
        QSize preview, thumbnail;
    };
    // Sizes are cut down to whole pixels: 4500 x 1000 in a box of 256 gives 1000 * 256 / 4500 =
    // 56.9, so 56 rows. The panorama is first cut to 1777 x 1000 and then fitted. For the sliver
    // 10 * 256 / 3000 is below 1, and one column is kept.
    const Case cases[] = {
        {"landscape", {4000, 3000}, {256, 192}, {128, 96}},
        {"portrait", {3000, 4000}, {192, 256}, {96, 128}},
        {"panorama cut to 16:9", {6000, 1000}, {256, 144}, {128, 72}},
        {"wide but no panorama", {4500, 1000}, {256, 56}, {128, 28}},
        {"small never enlarged", {100, 80}, {100, 80}, {100, 80}},
        {"sliver keeps a column", {10, 3000}, {1, 256}, {1, 128}},
    };
    // The resize calls do not create missing folders, so both have to exist before the loop.
    QDir().mkpath(path(QStringLiteral("size_preview")));
    QDir().mkpath(path(QStringLiteral("size_thumbnail")));
    for (const Case &c : cases) {
        const QString source = writeJpeg(QStringLiteral("%1.jpg").arg(QString::fromUtf8(c.name)),
                                         filled(c.picture.width(), c.picture.height(), 0xff4080c0));
        // The outputs keep the same names throughout the loop, so each call also has to replace
        // the pictures of the case before.
        const QString preview = path(QStringLiteral("size_preview/p.jpg"));
        const QString thumbnail = path(QStringLiteral("size_thumbnail/p.jpg"));
        ASSERT_EQ(IPResizeImage2_Auto(source, preview, thumbnail, 256, 256, 128, 128), kIPDone)
            << c.name;
        EXPECT_EQ(storedSize(preview), c.preview) << c.name;
        EXPECT_EQ(storedSize(thumbnail), c.thumbnail) << c.name;
    }
}

TEST_F(ImageFileOperations, ASecondPictureIsTheFirstAgainOnlyWhenNothingChangesIt)
{
    // Drawing text with Qt needs a QGuiApplication for its fonts, and two of the cases below draw
    // some.
    TestImages::guiApp();
    struct Case
    {
        const char *name;
        QSize picture;
        const char *firstText, *secondText;
        bool same;
    };
    // 100 x 80 fits both the 256 and the 128 box, so nothing needs scaling. 400 x 300 becomes 256
    // x 192 and then 128 x 96, two different pictures. An empty second text does not remove the
    // first's: the text already drawn stays in the second picture.
    const Case cases[] = {
        {"within both boxes", {100, 80}, "", "", true},
        {"the first's text carried over", {100, 80}, "HH", "", true},
        {"a text of its own", {100, 80}, "", "HH", false},
        {"scaled down for the second", {400, 300}, "", "", false},
    };
    QDir().mkpath(path(QStringLiteral("first")));
    QDir().mkpath(path(QStringLiteral("second")));
    const QString first = path(QStringLiteral("first/p.jpg"));
    const QString second = path(QStringLiteral("second/p.jpg"));
    for (const Case &c : cases) {
        const QString source = writeJpeg(QStringLiteral("%1.jpg").arg(QString::fromUtf8(c.name)),
                                         noisy(c.picture.width(), c.picture.height()));
        ASSERT_EQ(IPResizeImage2_Options(source, first, second, 256, 256, 128, 128,
                                         QString::fromUtf8(c.firstText),
                                         QString::fromUtf8(c.secondText), true, true),
                  kIPDone)
            << c.name;
        // Compares the files' bytes and not their pixels, so "same" means the very same JPEG.
        EXPECT_EQ(TestSupport::readFile(first) == TestSupport::readFile(second), c.same) << c.name;
        // Decoding the second file shows that it is a complete picture of its own in either case,
        // not merely different bytes.
        QImage made;
        EXPECT_TRUE(made.loadFromData(TestSupport::readFile(second), "JPEG")) << c.name;
    }
}

TEST_F(ImageFileOperations, PanoramaKeepsItsCentredPart)
{
    // Red outside the centred 1777 columns (from 2111), green inside.
    QImage picture = filled(6000, 1000, qRgb(220, 0, 0));
    // The kept width is 1000 * 16 / 9 = 1777, and the cut begins at (6000 - 1777) / 2 = 2111, both
    // rounded down.
    for (int y = 0; y < 1000; ++y)
        for (int x = 2111; x < 2111 + 1777; ++x)
            picture.setPixel(x, y, qRgb(0, 200, 0));
    const QString source = writeJpeg(QStringLiteral("pano.jpg"), picture);
    ASSERT_EQ(IPResizeImage_Auto(source, path(QStringLiteral("out.jpg")), 256, 256), kIPDone);
    QImage out(path(QStringLiteral("out.jpg")));
    ASSERT_EQ(out.size(), QSize(256, 144));
    // Columns 1 and 254 lie next to the edges, and an output column covers about seven source
    // columns. A cut shifted by a few dozen would therefore bring red into one of them. The limits
    // leave room for JPEG loss.
    for (int x : {1, 128, 254}) {
        EXPECT_LT(qRed(out.pixel(x, 72)), 60) << "column " << x;
        EXPECT_GT(qGreen(out.pixel(x, 72)), 150) << "column " << x;
    }
    // Without the automatic cut the whole width is kept.
    ASSERT_EQ(IPResizeImage_ReduceOnly(source, path(QStringLiteral("whole.jpg")), 256, 256),
              kIPDone);
    // The whole 6000 columns are fitted here: 1000 * 256 / 6000 = 42.7, cut down to 42 rows.
    EXPECT_EQ(storedSize(path(QStringLiteral("whole.jpg"))), QSize(256, 42));
}

TEST_F(ImageFileOperations, MissingFoldersAndSourcesAreFailuresThatCreateNothing)
{
    const QString source = writeJpeg(QStringLiteral("photo.jpg"), filled(4000, 3000, 0xff808080));
    QDir().mkpath(path(QStringLiteral("thumbs")));
    const QString missingFolder = path(QStringLiteral("gone/p.jpg"));
    const QString thumbnail = path(QStringLiteral("thumbs/p.jpg"));

    // A given destination in a missing folder fails, and the other output is still made,
    // scaled from the whole picture.
    EXPECT_EQ(IPResizeImage2_Auto(source, missingFolder, thumbnail, 256, 256, 128, 128),
              kIPDestinationRefFailed);
    EXPECT_EQ(storedSize(thumbnail), QSize(128, 96));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("gone"))));
    // Removed so that the next call has to make the thumbnail itself, and the check after it
    // cannot pass on the old file.
    QFile::remove(thumbnail);

    // No first destination at all is no failure.
    EXPECT_EQ(IPResizeImage2_Auto(source, {}, thumbnail, 256, 256, 128, 128), kIPDone);
    EXPECT_EQ(storedSize(thumbnail), QSize(128, 96));

    const QString missing = path(QStringLiteral("missing.jpg"));
    const QString out = path(QStringLiteral("out.jpg"));
    struct Case
    {
        const char *name;
        std::function<int()> call;
        int expected;
    };
    // The expected codes tell two failures apart. A missing file in an existing folder fails on
    // reading, while a missing source folder fails before that. The watermark call is stricter:
    // for it a missing photo or watermark is already a source failure.
    const Case cases[] = {
        {"rotate", [&] { return IPRotateImage(missing, out, 90); }, kIPReadFailed},
        {"sepia", [&] { return IPSepiaEffect(missing, out); }, kIPReadFailed},
        {"resize", [&] { return IPResizeImage(missing, out, 10, 10); }, kIPReadFailed},
        {"convert", [&] { return IPConvertToJpegImage(missing, out); }, kIPReadFailed},
        {"source folder missing", [&] { return IPBWEffect(path("no/where.jpg"), out); },
         kIPSourceRefFailed},
        {"watermark source missing",
         [&] {
             return IPResizeImageAndAddWatermark(missing, out, 10, 10, source, 0.5f, true, false,
                                                 false, false, false);
         },
         kIPSourceRefFailed},
        {"watermark missing",
         [&] {
             return IPResizeImageAndAddWatermark(source, out, 10, 10, missing, 0.5f, true, false,
                                                 false, false, false);
         },
         kIPSourceRefFailed},
        {"destination folder missing", [&] { return IPBWEffect(source, missingFolder); },
         kIPDestinationRefFailed},
        {"stereo missing", [&] { return IPMakeJpegForStereoImage(missing, out, out); },
         kIPReadFailed},
    };
    // The same three checks follow each call, whichever path was at fault: no source is created,
    // no output is left and the missing folder is not made.
    for (const Case &c : cases) {
        EXPECT_EQ(c.call(), c.expected) << c.name;
        EXPECT_FALSE(QFileInfo::exists(missing)) << c.name << " created the source";
        EXPECT_FALSE(QFileInfo::exists(out)) << c.name << " left an output";
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("gone")))) << c.name;
    }
}

TEST_F(ImageFileOperations, EditsInPlaceNeverLoseTheOriginal)
{
    // Noise compresses badly, which makes the file large enough for the size limit further down to
    // cut its rewriting short.
    const QString photo = writeJpeg(QStringLiteral("photo.jpg"), noisy(300, 200));
    const QByteArray original = TestSupport::readFile(photo);
    ASSERT_GT(original.size(), 8192);
    // A picture of one single grey has no range of brightness to stretch, which is what makes the
    // contrast edit fail.
    const QString flat =
        writeJpeg(QStringLiteral("flat.jpg"), filled(300, 200, qRgb(128, 128, 128)));
    const QByteArray flatOriginal = TestSupport::readFile(flat);

    // An edit that fails leaves the file as it was.
    EXPECT_EQ(IPAutoContrast(flat, flat), kIPEditFailed);
    EXPECT_EQ(TestSupport::readFile(flat), flatOriginal);
    QFile::remove(flat);

    // A write that fails (files may not grow past 4 KiB) leaves it too, and no stray file.
    const QString preview = path(QStringLiteral("preview.jpg"));
    // The preview starts as a copy of the photo, so the same bytes tell whether it survived the
    // failed write.
    ASSERT_TRUE(QFile::copy(photo, preview));
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write return an error that the code under test can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered. An unprivileged process may raise that again up to the hard
    // limit, but could not undo a lowered hard limit.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    // The results are kept and checked after the limit is lifted, because the limit holds for any
    // file this process writes, test reports included.
    const int failed = IPRotateImage(photo, photo, 90);
    // A preview is replaced the same way, though not forced to disk first.
    const int previewFailed = IPResizeImage(photo, preview, 1000, 1000);
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(failed, kIPWriteFailed);
    EXPECT_EQ(previewFailed, kIPWriteFailed);
    EXPECT_EQ(TestSupport::readFile(photo), original);
    EXPECT_EQ(TestSupport::readFile(preview), original);
    // The list includes hidden files, so a half-written temporary beside the photo would show up
    // here.
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("photo.jpg"), QStringLiteral("preview.jpg")}));
    ASSERT_EQ(IPResizeImage(photo, preview, 150, 150), kIPDone);
    EXPECT_EQ(storedSize(preview), QSize(150, 100));
    // A file written under a temporary name can be readable by its owner alone, and would keep
    // those permissions when it takes the preview's place.
    EXPECT_TRUE(QFileInfo(preview).permissions() & QFile::ReadOther) << "readable like any picture";
    QFile::remove(preview);

    // A successful one replaces it whole.
    EXPECT_EQ(IPRotateImage(photo, photo, 270), kIPDone);
    // A turn by 270 degrees swaps the sides, 300 x 200 to 200 x 300, which shows that the new
    // picture really took the old one's place.
    EXPECT_EQ(storedSize(photo), QSize(200, 300));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("photo.jpg")});
}

// The adjustment reads, changes and writes a JPEG a band of rows at a time: its file must be
// the one the engine makes from the whole picture, at either chroma sampling and on both sides
// of the quality where the encoder's transform changes, for camera photos, pictures of an odd
// size, of fewer rows than a band or of several times the bands held at once, grey ones, ones
// carrying metadata and damaged ones (which fail as the engine fails); other formats still go
// through the engine.
TEST_F(ImageFileOperations, AdjustmentWritesWhatTheEngineWrites)
{
    // Each channel gets a different curve, so tables applied to the wrong channel change the
    // result. Red stops at 255 from 235 upwards, green ends at 229 and blue is inverted.
    uint8_t red[256], green[256], blue[256];
    for (int i = 0; i < 256; ++i) {
        red[i] = uint8_t(std::min(255, i + 20));
        green[i] = uint8_t(i * 9 / 10);
        blue[i] = uint8_t(255 - i);
    }
    // Neither 301 nor 203 is a multiple of 8, so the last blocks in both directions are only
    // partly filled.
    const QByteArray noisyJpeg = ImageCodec::encodeJpeg(noisy(301, 203), 90);
    QByteArray greyJpeg;
    {
        // The block ends the buffer's life before the bytes are used below; the same is done for
        // the progressive JPEG and the PNG.
        QBuffer buffer(&greyJpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(noisy(97, 61).convertToFormat(QImage::Format_Grayscale8).save(&buffer, "JPEG"));
    }
    // A progressive photo is read whole before its first row; one with its frame header
    // given again between scans fails there, while the encoding thread already waits.
    QByteArray progressive;
    {
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "JPEG");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(noisy(120, 90)));
    }
    // FF C2 opens the frame header of a progressive JPEG and FF DA opens a scan. Within coded data
    // an FF is followed by a zero or a restart marker, so neither pair turns up there.
    const qsizetype frame = progressive.indexOf("\xFF\xC2");
    // The inner search finds the first scan, and adding 2 steps past its marker so that the outer
    // search finds the next one.
    const qsizetype secondScan =
        progressive.indexOf("\xFF\xDA", progressive.indexOf("\xFF\xDA") + 2);
    ASSERT_GT(frame, 0);
    ASSERT_GT(secondScan, frame);
    // The shift binds more tightly than the bitwise or, so this joins the two length bytes, high
    // byte first. The uchar casts keep bytes above 127 from turning negative.
    const int frameLength = uchar(progressive[frame + 2]) << 8 | uchar(progressive[frame + 3]);
    QByteArray twoFrames = progressive;
    // The length leaves out the two marker bytes, hence the 2 added to copy the whole segment.
    twoFrames.insert(secondScan, progressive.mid(frame, frameLength + 2));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(noisy(40, 30).save(&buffer, "PNG"));
    }
    const struct
    {
        const char *name;
        QByteArray bytes;
    } sources[] = {
        {"noisy.jpg", noisyJpeg},
        {"short.jpg", ImageCodec::encodeJpeg(noisy(333, 5), 60)},
        {"tall.jpg", ImageCodec::encodeJpeg(noisy(64, 2000), 85)},
        {"grey.jpg", greyJpeg},
        {"profiled.jpg", profiledJpeg()},
        {"cut-short.jpg", noisyJpeg.left(noisyJpeg.size() * 6 / 10)},
        {"Canon_40D.jpg", TestSupport::readFile(TestSupport::fixture("photos/Canon_40D.jpg"))},
        {"Nikon_D70.jpg", TestSupport::readFile(TestSupport::fixture("photos/Nikon_D70.jpg"))},
        {"corrupted.jpg", TestSupport::readFile(TestSupport::fixture("photos/corrupted.jpg"))},
        {"image00971.jpg",
         TestSupport::readFile(TestSupport::fixture("photos/invalid/image00971.jpg"))},
        {"image01088.jpg",
         TestSupport::readFile(TestSupport::fixture("photos/invalid/image01088.jpg"))},
        {"image01137.jpg",
         TestSupport::readFile(TestSupport::fixture("photos/invalid/image01137.jpg"))},
        {"progressive.jpg", progressive},
        {"two-frames.jpg", twoFrames},
        {"picture.png", png},
    };
    for (const unsigned preference : {768u, 972u, 982u, 1023u}) {
        // Sets the quality IPAdjustImage uses. The engine below is an object of its own and is
        // given the same value through SetJPEGQuality; otherwise the two files could not match.
        IPSetPreferredCodecJPEGQuality(preference);
        for (const auto &source : sources) {
            const std::string label =
                std::string(source.name) + " at " + std::to_string(preference);
            const QString file = path(QLatin1String(source.name));
            ASSERT_FALSE(source.bytes.isEmpty()) << label;
            ASSERT_TRUE(TestSupport::writeFile(file, source.bytes)) << label;
            const QString adjusted = path(QStringLiteral("adjusted.jpg"));
            // Every source writes to the same output name. Without the removal, a failure that
            // should leave no file would find the previous one.
            QFile::remove(adjusted);
            const int result = IPAdjustImage(file, adjusted, red, green, blue);
            // The engine, reading the whole picture, serves as the reference. It decides which
            // sources count as unreadable, so damaged files need no expected result in the table.
            ImageProcess engine;
            if (engine.ReadImageFile(file) != ImageProcess::noErr) {
                EXPECT_EQ(result, kIPReadFailed) << label;
                EXPECT_FALSE(QFileInfo::exists(adjusted)) << label;
                continue;
            }
            ASSERT_EQ(engine.AdjustImage(red, green, blue), ImageProcess::noErr) << label;
            engine.SetJPEGQuality(preference);
            ASSERT_EQ(result, kIPDone) << label;
            // EXPECT_TRUE on the comparison keeps a mismatch from printing two whole JPEG files.
            EXPECT_TRUE(TestSupport::readFile(adjusted) == engine.EncodeImage()) << label;
        }
    }
    // In place, the adjusted file replaces the source only once it is whole.
    const QString photo = path(QStringLiteral("noisy.jpg"));
    // The loop has already used this name, so the known bytes are written again before the edit in
    // place.
    ASSERT_TRUE(TestSupport::writeFile(photo, noisyJpeg));
    ASSERT_EQ(IPAdjustImage(photo, photo, red, green, blue), kIPDone);
    EXPECT_EQ(storedSize(photo), QSize(301, 203));
    EXPECT_NE(TestSupport::readFile(photo), noisyJpeg);
    // A picture past the engine's bounds is a read failure and writes nothing.
    const QString wide = path(QStringLiteral("wide.jpg"));
    // 33000 columns go past the width limit, while 8 rows keep the picture small in memory.
    ASSERT_TRUE(
        TestSupport::writeFile(wide, ImageCodec::encodeJpeg(filled(33000, 8, 0xff336699), 75)));
    EXPECT_EQ(IPAdjustImage(wide, path(QStringLiteral("wide-adjusted.jpg")), red, green, blue),
              kIPReadFailed);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("wide-adjusted.jpg"))));
}

TEST_F(ImageFileOperations, CropTakesItsRectangleFromTheBottomLeft)
{
    // Green exactly where rows 200..599 and columns 100..399 are, red elsewhere.
    QImage picture = filled(1000, 800, qRgb(220, 0, 0));
    // The rectangle below starts 200 rows above the bottom and is 400 high. Counted from the top,
    // that is 800 - 200 - 400 = 200 to 599, the rows painted here.
    for (int y = 200; y < 600; ++y)
        for (int x = 100; x < 400; ++x)
            picture.setPixel(x, y, qRgb(0, 200, 0));
    // PNG stores the colours without loss, so the border between red and green is still exact when
    // the crop reads it.
    const QString source = path(QStringLiteral("picture.png"));
    ASSERT_TRUE(picture.save(source));
    // Both rectangles have to give the same cut. Fractions are dropped, not rounded: 100.9 counts
    // as 100 and 300.9 as 300.
    for (QRectF rect : {QRectF(100, 200, 300, 400), QRectF(100.9, 200.9, 300.9, 400.9)}) {
        const QString out = path(QStringLiteral("cut.jpg"));
        ASSERT_EQ(IPCropImage(source, out, rect), kIPDone);
        QImage cut(out);
        ASSERT_EQ(cut.size(), QSize(300, 400));
        // The four corners are where a cut shifted by some rows or columns, or counted from the
        // top, would first show red.
        for (QPoint p : {QPoint(0, 0), QPoint(299, 0), QPoint(0, 399), QPoint(299, 399)}) {
            EXPECT_LT(qRed(cut.pixel(p)), 70) << p.x() << "," << p.y();
            EXPECT_GT(qGreen(cut.pixel(p)), 140) << p.x() << "," << p.y();
        }
    }
    // 900 + 200 reaches column 1100 of a picture 1000 wide. Such a rectangle is refused, not
    // trimmed to the picture.
    EXPECT_EQ(IPCropImage(source, path(QStringLiteral("bad.jpg")), QRectF(900, 0, 200, 100)),
              kIPEditFailed)
        << "reaches past the right edge";
}

TEST_F(ImageFileOperations, WatermarkResultsReportWhatWasDrawn)
{
    // Black under a white mark makes the opacity readable from a single pixel.
    const QString source = writeJpeg(QStringLiteral("photo.jpg"), filled(2000, 1200, 0xff000000));
    const QString mark = path(QStringLiteral("watermark.png"));
    ASSERT_TRUE(filled(400, 100, 0xffffffff).save(mark));
    const QString notPicture = path(QStringLiteral("watermark.tif"));
    ASSERT_TRUE(TestSupport::writeFile(notPicture, "no picture here"));
    struct Case
    {
        const char *name;
        QString watermark;
        bool leftBottom;
        int expected;
        // Only the sign matters to the loop below: a positive value expects the mark in the
        // corner, -1 expects bare black.
        int cornerAtLeastAt; // red at (30, 480) of the 1000 x 600 result
    };
    // A watermark that cannot be read and one with no place to go have codes of their own, so a
    // caller can tell a picture without its mark from one that was not made.
    const Case cases[] = {
        {"drawn", mark, true, kIPDone, 100},
        {"no place chosen", mark, false, kIPWatermarkDrawFailed, -1},
        {"watermark no picture", notPicture, true, kIPWatermarkReadFailed, -1},
    };
    for (const Case &c : cases) {
        const QString out = path(QStringLiteral("out.jpg"));
        QFile::remove(out);
        EXPECT_EQ(IPResizeImageAndAddWatermark(source, out, 1000, 1000, c.watermark, 0.5f, false,
                                               c.leftBottom, false, false, false),
                  c.expected)
            << c.name;
        // The resized photo has to exist even when the watermark failed, so its size is checked in
        // all three cases.
        QImage result(out);
        ASSERT_EQ(result.size(), QSize(1000, 600)) << c.name << ": written in every case";
        // The pixel lies 30 columns from the left and 40 rows above the bottom, inside the mark.
        // White at opacity 0.5 over black gives about 128; without the mark the corner stays near
        // 0.
        const int corner = qRed(result.pixel(30, 560));
        if (c.cornerAtLeastAt > 0)
            EXPECT_NEAR(corner, 128, 6) << c.name;
        else
            EXPECT_LT(corner, 10) << c.name;
    }
}

TEST_F(ImageFileOperations, EditKeepsTheCameraMetadata)
{
    if (!TestSupport::haveProgram(QStringLiteral("exiftool")))
        GTEST_SKIP() << "exiftool is not installed";
    const QStringList cameras = {
        "Canon_40D.jpg",    "Fujifilm_FinePix_E500.jpg", "Kodak_CX7530.jpg",
        "Nikon_D70.jpg",    "Olympus_C8080WZ.jpg",       "Panasonic_DMC-FZ30.jpg",
        "Pentax_K10D.jpg",  "Ricoh_Caplio_RR330.jpg",    "Samsung_Digimax_i50_MP3.jpg",
        "Sony_HDR-HC3.jpg", "long_description.jpg",      "gps/DSCN0010.jpg"};
    QStringList files;
    for (const QString &camera : cameras) {
        const QString name = QFileInfo(camera).fileName();
        // The folder is dropped from the name, so "gps/DSCN0010.jpg" lands directly in the test's
        // folder.
        const QString source = copyFixture(QStringLiteral("photos/") + camera, name);
        const QString edited = path(QStringLiteral("sepia-") + name);
        ASSERT_EQ(IPSepiaEffect(source, edited), kIPDone) << name.toStdString();
        // Source and edited file are added as a pair, source first. The comparison below steps
        // through the list by two and depends on that order.
        files << source << edited;
    }
    const QString profiled = path(QStringLiteral("profiled.jpg"));
    ASSERT_TRUE(TestSupport::writeFile(profiled, profiledJpeg()));
    ASSERT_EQ(IPSepiaEffect(profiled, path(QStringLiteral("sepia-profiled.jpg"))), kIPDone);
    files << profiled << path(QStringLiteral("sepia-profiled.jpg"));
    // With -j the tool writes one JSON object per file in the order given. -a keeps repeated tags
    // and -G1 puts the group in front of each name, so equal names from different blocks stay
    // apart.
    const Task::Result run =
        Task::run(QStringLiteral("exiftool"),
                  QStringList{"-j", "-a", "-G1", "-EXIF:all", "-GPS:all", "-IPTC:all",
                              "-ICC_Profile:all", "-XMP:all", "-MakerNotes:all"} +
                      files,
                  60000);
    ASSERT_TRUE(run.ok()) << run.standardError.toStdString();
    const QJsonArray tags = QJsonDocument::fromJson(run.standardOutput).array();
    // A file left out of the answer would shift the pairs, so the count is checked before they are
    // compared.
    ASSERT_EQ(tags.size(), files.size());
    for (qsizetype i = 0; i < tags.size(); i += 2) {
        QJsonObject before = tags[i].toObject(), after = tags[i + 1].toObject();
        // The thumbnail's place in the file moves with the JFIF segment left behind; its
        // place inside the EXIF block, which is what readers follow, does not.
        for (const char *key : {"SourceFile", "IFD1:ThumbnailOffset"}) {
            before.remove(QLatin1String(key));
            after.remove(QLatin1String(key));
        }
        // Two empty objects would also be equal; the minimum shows that there was metadata to
        // lose.
        EXPECT_GT(before.size(), 5) << files[i].toStdString();
        // Going through the keys one by one names the tag that differs. The comparison of the key
        // lists after it also catches tags the edit added.
        for (const QString &key : before.keys())
            EXPECT_EQ(before.value(key), after.value(key))
                << files[i].toStdString() << " " << key.toStdString();
        EXPECT_EQ(before.keys(), after.keys()) << files[i].toStdString();
        if (files[i] == profiled) {
            EXPECT_EQ(before.value("IPTC:Caption-Abstract").toString(), "Harbour at dawn");
            EXPECT_EQ(before.value("XMP-dc:Creator").toString(), "Orvo tester");
            EXPECT_TRUE(before.contains("ICC-header:ProfileVersion")) << "profile read back";
        }
    }
}

TEST_F(ImageFileOperations, PicturesDecodeAtTheirStoredOrientation)
{
    QDir().mkpath(path(QStringLiteral("previews")));
    // Each shape comes once for each of the eight values the EXIF orientation tag can take.
    for (const char *shape : {"landscape", "portrait"}) {
        for (int n = 1; n <= 8; ++n) {
            const QString name = QStringLiteral("%1_%2.jpg").arg(QLatin1String(shape)).arg(n);
            const QString source =
                TestSupport::fixture(QStringLiteral("photos/orientation/") + name);
            QSize stored;
            // The size is read from the JPEG data itself. Were the orientation applied while
            // decoding, the values from 5 to 8 would swap width and height and the comparison with
            // the engine would fail.
            ASSERT_TRUE(ImageCodec::readJpegSize(TestSupport::readFile(source), &stored))
                << name.toStdString();
            ImageProcess engine;
            ASSERT_EQ(engine.ReadImageFile(source), 0) << name.toStdString();
            EXPECT_EQ(engine.GetImage().size(), stored) << name.toStdString();
            const QString preview = path(QStringLiteral("previews/") + name);
            ASSERT_EQ(IPResizeImage2_Auto(source, preview, {}, 256, 256, 0, 0), kIPDone);
            const QSize fitted = ImageProcess::FitSize(stored, 256, 256);
            // Previews are not enlarged, so a picture that already lies within the fitted size is
            // expected at its own size.
            const bool fits =
                stored.width() <= fitted.width() && stored.height() <= fitted.height();
            EXPECT_EQ(storedSize(preview), fits ? stored : fitted) << name.toStdString();
        }
    }
}

TEST_F(ImageFileOperations, OtherFormatsConvertAndPsdGoesThroughImageMagick)
{
    // IsRawFile counts TIFF as RAW, so this converter is made to fail when started: the conversion
    // below can succeed only if the TIFF goes around it.
    IPSetRawConverter(stub(QStringLiteral("never"), "exit 3\n"));
    const QString tiff =
        copyFixture(QStringLiteral("photos/tiff/BSG1.tiff"), QStringLiteral("scan.tiff"));
    const QString out = path(QStringLiteral("scan.jpg"));
    ASSERT_EQ(IPConvertToJpegImage(tiff, out), kIPDone) << "TIFF is read directly";
    EXPECT_EQ(storedSize(out), storedSize(tiff));
    if (!TestSupport::haveProgram(QStringLiteral("convert")))
        GTEST_SKIP() << "ImageMagick is not installed";
    const QString broken = path(QStringLiteral("broken.psd"));
    // A valid signature and version followed by zeros: the file looks like a PSD at its start but
    // describes no picture. The failure carries the same code as that of a RAW conversion.
    ASSERT_TRUE(TestSupport::writeFile(broken, QByteArray("8BPS\0\1", 6) + QByteArray(40, '\0')));
    EXPECT_EQ(IPConvertToJpegImage(broken, path(QStringLiteral("broken.jpg"))),
              kIPRawConversionFailed);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("broken.jpg"))));
    const QString psd = path(QStringLiteral("layers.PSD"));
    // "rose:" is a picture built into ImageMagick, 70 x 46 pixels, so no fixture is needed. The
    // "psd:" prefix sets the format whatever the extension.
    ASSERT_TRUE(Task::run(QStringLiteral("convert"),
                          {QStringLiteral("rose:"), QStringLiteral("psd:") + psd}, 60000)
                    .ok());
    ASSERT_EQ(IPConvertToJpegImage(psd, path(QStringLiteral("layers.jpg"))), kIPDone);
    EXPECT_EQ(storedSize(path(QStringLiteral("layers.jpg"))), QSize(70, 46));
}

// ImageMagick reads a name as coder, frame list or pattern ("msl:", "[1]", "%d"): the PSD
// comes on standard input, and the name never reaches it.
TEST_F(ImageFileOperations, PsdReachesTheConverterAsBytesOnly)
{
    // One name carries a coder prefix, a frame number and a number pattern, and each would change
    // what ImageMagick opens if the name were passed on.
    const QString psd = path(QStringLiteral("msl:-scan[2]%d.psd"));
    const QByteArray bytes = QByteArray("8BPS\0\1", 6) + QByteArray(60, 'p');
    ASSERT_TRUE(TestSupport::writeFile(psd, bytes));
    const QString tiff =
        copyFixture(QStringLiteral("photos/tiff/BSG1.tiff"), QStringLiteral("good.tiff"));
    const QString arguments = path(QStringLiteral("arguments.txt"));
    const QString input = path(QStringLiteral("input.bin"));
    // The stub writes its arguments one to a line, stores its standard input and answers with a
    // real TIFF, so the conversion can finish and both sides of the call can be examined.
    IPSetPsdConverter(stub(QStringLiteral("convert-stub"),
                           "printf '%s\\n' \"$@\" > '" + arguments.toUtf8() + "'\ncat > '" +
                               input.toUtf8() + "'\ncat '" + tiff.toUtf8() + "'\n"),
                      20000);
    const QString out = path(QStringLiteral("scan.jpg"));
    EXPECT_EQ(IPConvertToJpegImage(psd, out), kIPDone);
    IPSetPsdConverter(QStringLiteral("convert"));
    EXPECT_EQ(storedSize(out), storedSize(tiff));
    // The input is named as frame 0 of a PSD on standard input and the output as a TIFF on
    // standard output, with 8 bits per sample. No part of the file's name appears.
    EXPECT_EQ(QString::fromUtf8(TestSupport::readFile(arguments)),
              QStringLiteral("psd:-[0]\n-depth\n8\ntiff:-\n"));
    EXPECT_EQ(TestSupport::readFile(input), bytes);
}

// The camera, time, place, orientation and XMP of a TIFF, PNG or PSD come into its JPEG copy,
// as exiftool reads them back; the pixels stay as stored, turned only by the orientation tag.
TEST_F(ImageFileOperations, TiffPngAndPsdMetadataComeIntoTheJpegCopy)
{
    if (!TestSupport::haveProgram(QStringLiteral("exiftool")) ||
        !TestSupport::haveProgram(QStringLiteral("convert")))
        GTEST_SKIP() << "exiftool and ImageMagick are needed";
    struct Case
    {
        const char *file;
        const char *coder;
    };
    const Case cases[] = {
        {"scan.tiff", "tiff"},
        {"50%d off.TIF", "tiff"}, // "%d" in a name exiftool reads patterns in
        {"screen.png", "png"},
        {"layers.psd", "psd"},
    };
    // The # after Orientation makes exiftool take 6 as the stored number instead of looking for a
    // description of that name.
    const QStringList tags = {QStringLiteral("-Make=Orvo Optics"),
                              QStringLiteral("-Model=Field Camera 7"),
                              QStringLiteral("-DateTimeOriginal=2011:05:06 07:08:09"),
                              QStringLiteral("-GPSLatitude=48.5"),
                              QStringLiteral("-GPSLatitudeRef=N"),
                              QStringLiteral("-GPSLongitude=2.25"),
                              QStringLiteral("-GPSLongitudeRef=W"),
                              QStringLiteral("-Orientation#=6"),
                              QStringLiteral("-XMP-dc:Creator=Orvo tester")};
    for (const Case &c : cases) {
        // Adds the file name to any failure in the loop, including those of the many checks that
        // carry no message.
        SCOPED_TRACE(c.file);
        const QString source = path(QLatin1String(c.file));
        const QString copy = path(QStringLiteral("copy.jpg"));
        QFile::remove(copy);
        // Both tools read patterns in a name they are given: the fixture is made under another.
        const QString made = path(QStringLiteral("made.") + QLatin1String(c.coder));
        ASSERT_TRUE(Task::run(QStringLiteral("convert"),
                              {QStringLiteral("rose:"), QLatin1String(c.coder) + ':' + made}, 60000)
                        .ok());
        // Without -overwrite_original exiftool would leave a second copy of the file beside it,
        // and -m lets it go on past minor warnings.
        ASSERT_TRUE(Task::run(QStringLiteral("exiftool"),
                              QStringList{QStringLiteral("-q"), QStringLiteral("-m"),
                                          QStringLiteral("-overwrite_original")} +
                                  tags + QStringList{made},
                              60000)
                        .ok());
        // QFile::rename does not overwrite, so this works because each case has a file name of its
        // own.
        ASSERT_TRUE(QFile::rename(made, source));
        ASSERT_EQ(IPConvertToJpegImage(source, copy), kIPDone);
        // Still 70 x 46: orientation 6 stands for a quarter turn, so applying it to the pixels
        // would have given 46 x 70.
        EXPECT_EQ(storedSize(copy), QSize(70, 46));
        // With -n the values come back as plain numbers, and the composite position takes its sign
        // from the reference: 2.25 with W reads as -2.25.
        const Task::Result peer =
            Task::run(QStringLiteral("exiftool"),
                      {"-j", "-n", "-G", "-EXIF:Make", "-EXIF:Model", "-EXIF:DateTimeOriginal",
                       "-EXIF:Orientation", "-Composite:GPSLatitude", "-Composite:GPSLongitude",
                       "-XMP:Creator", "-File:FileType", copy},
                      60000);
        ASSERT_TRUE(peer.ok()) << peer.standardError.toStdString();
        const QJsonObject read = QJsonDocument::fromJson(peer.standardOutput).array()[0].toObject();
        EXPECT_EQ(read["File:FileType"].toString(), "JPEG");
        EXPECT_EQ(read["EXIF:Make"].toString(), "Orvo Optics");
        EXPECT_EQ(read["EXIF:Model"].toString(), "Field Camera 7");
        EXPECT_EQ(read["EXIF:DateTimeOriginal"].toString(), "2011:05:06 07:08:09");
        EXPECT_EQ(read["EXIF:Orientation"].toInt(), 6);
        EXPECT_DOUBLE_EQ(read["Composite:GPSLatitude"].toDouble(), 48.5);
        EXPECT_DOUBLE_EQ(read["Composite:GPSLongitude"].toDouble(), -2.25);
        EXPECT_EQ(read["XMP:Creator"].toString(), "Orvo tester");
        EXPECT_TRUE(QDir(temporaryFiles()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    }
    // Without exiftool the picture still comes, without the tags.
    const QByteArray savedPath = qgetenv("PATH");
    // An empty search path hides exiftool from the conversion. PATH belongs to the whole process,
    // so it is put back before the checks, and the result is held in a variable until then.
    qputenv("PATH", "/nonexistent");
    const QString bare = path(QStringLiteral("bare.jpg"));
    const int withoutTool = IPConvertToJpegImage(path(QStringLiteral("scan.tiff")), bare);
    qputenv("PATH", savedPath);
    EXPECT_EQ(withoutTool, kIPDone);
    EXPECT_EQ(storedSize(bare), QSize(70, 46));
}

TEST_F(ImageFileOperations, RawConverterFailuresLeaveNothingBehind)
{
    // The leading dash would look like an option if the bare name were handed to the converter.
    const QString raw = path(QStringLiteral("-photo.NEF"));
    ASSERT_TRUE(TestSupport::writeFile(raw, QByteArray(1000, 'r')));
    const QString tiff =
        copyFixture(QStringLiteral("photos/tiff/BSG1.tiff"), QStringLiteral("good.tiff"));
    const QString arguments = path(QStringLiteral("arguments.txt"));
    const QString readBack = path(QStringLiteral("read-back.raw"));
    struct Case
    {
        const char *name;
        QByteArray script;
        bool cancel;
        int expected;
    };
    // Neither output alone nor an exit code of 0 alone is enough, as the first two scripts show.
    // "exec" puts sleep in the shell's place, so stopping the process stops the sleep as well. The
    // one success stands last because its output is checked after the loop.
    const Case cases[] = {
        {"fails after writing part", "printf 'II*\\0partial'\nexit 1\n", false,
         kIPRawConversionFailed},
        {"succeeds without output", "exit 0\n", false, kIPRawConversionFailed},
        {"killed by a signal", "kill -9 $$\n", false, kIPRawConversionFailed},
        {"cancelled while it runs", "exec sleep 30\n", true, kIPRawConversionFailed},
        {"writes a TIFF",
         "printf '%s\\n' \"$@\" > '" + arguments.toUtf8() + "'\ncat \"$4\" > '" +
             readBack.toUtf8() + "'\ncat '" + tiff.toUtf8() + "'\n",
         false, kIPDone},
    };
    for (const Case &c : cases) {
        IPSetRawConverter(stub(QStringLiteral("dcraw-stub"), c.script), 20000);
        const QString out = path(QStringLiteral("photo.jpg"));
        QFile::remove(out);
        // The callback gives the same answer whenever it is asked, so the cancelled case is
        // cancelled from the first question on.
        const int result = IPConvertToJpegImage(raw, out, [&] { return c.cancel; });
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(QFileInfo::exists(out), c.expected == kIPDone) << c.name;
        EXPECT_TRUE(QDir(temporaryFiles()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot))
            << c.name << ": the temporary TIFF stays behind";
    }
    // The picture left after the loop comes from the last script, so its size is that of the TIFF
    // the stub printed.
    EXPECT_EQ(storedSize(path(QStringLiteral("photo.jpg"))), storedSize(tiff));
    // The RAW goes last, as the checked file's descriptor (absolute, so never an option).
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^-c\n-T\n-w\n/proc/[0-9]+/fd/[0-9]+\n$"))
                    .match(QString::fromUtf8(TestSupport::readFile(arguments)))
                    .hasMatch())
        << TestSupport::readFile(arguments).toStdString();
    // The stub read its fourth argument like any path. Equal bytes show that the descriptor was
    // still open and stood at the whole RAW.
    EXPECT_EQ(TestSupport::readFile(readBack), TestSupport::readFile(raw));
}

TEST_F(ImageFileOperations, RealDcrawConvertsARawFile)
{
    if (!TestSupport::haveProgram(QStringLiteral("dcraw")))
        GTEST_SKIP() << "dcraw is not installed";
    // A headerless 640 x 480 sensor dump of 8-bit samples, which dcraw knows by its size.
    QByteArray sensor(640 * 480, '\0');
    // Each row is the same ramp from left to right: column 0 holds 0, column 320 holds 127 and
    // column 639 holds 254.
    for (int i = 0; i < sensor.size(); ++i)
        sensor[i] = char((i % 640) * 255 / 640);
    const QString raw = path(QStringLiteral("sensor.raw"));
    ASSERT_TRUE(TestSupport::writeFile(raw, sensor));
    const QString out = path(QStringLiteral("sensor.jpg"));
    ASSERT_EQ(IPConvertToJpegImage(raw, out), kIPDone);
    const QSize size = storedSize(out);
    // The limits allow the converted picture to lose up to 40 columns and 40 rows of the 640 x 480
    // dump.
    EXPECT_GE(size.width(), 600);
    EXPECT_GE(size.height(), 440);
    EXPECT_TRUE(QDir(temporaryFiles()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

TEST_F(ImageFileOperations, StereoSplitMatchesTheMultiPictureIndex)
{
    const Stereo stereo = makeStereo();
    const QString mpo = path(QStringLiteral("pair.mpo"));
    ASSERT_TRUE(TestSupport::writeFile(mpo, stereo.file));
    const QString left = path(QStringLiteral("left.jpg")),
                  right = path(QStringLiteral("right.jpg"));
    ASSERT_EQ(IPMakeJpegForStereoImage(mpo, left, right), kIPDone);
    // Equal bytes mean that the pictures are cut out of the file as they are and not encoded
    // again.
    EXPECT_EQ(TestSupport::readFile(left), stereo.left);
    EXPECT_EQ(TestSupport::readFile(right), stereo.right);
    if (TestSupport::haveProgram(QStringLiteral("exiftool"))) {
        // Where exiftool is present it extracts the second picture by the same index, which checks
        // the index built by makeStereo as well as the split.
        const Task::Result peer =
            Task::run(QStringLiteral("exiftool"),
                      {QStringLiteral("-b"), QStringLiteral("-MPImage2"), mpo}, 30000);
        ASSERT_TRUE(peer.ok());
        EXPECT_EQ(TestSupport::readFile(right), peer.standardOutput);
    }
    // An edit of the left picture keeps its EXIF but not the index of pictures it no longer
    // has.
    const QString edited = path(QStringLiteral("left-sepia.jpg"));
    ASSERT_EQ(IPSepiaEffect(left, edited), kIPDone);
    const QByteArray bytes = TestSupport::readFile(edited);
    QList<JpegSegments::Kind> kinds;
    for (const JpegSegments::Segment &s : JpegSegments::headerSegments(bytes))
        kinds << JpegSegments::kindOf(bytes, s);
    // EXIF has to be the first segment of the edited file, and the JFIF segment the encoder
    // usually writes must not remain beside it.
    EXPECT_EQ(kinds.first(), JpegSegments::Kind::Exif);
    EXPECT_FALSE(kinds.contains(JpegSegments::Kind::Mpf));
    EXPECT_FALSE(kinds.contains(JpegSegments::Kind::Jfif));
}

TEST_F(ImageFileOperations, StereoSplitWithoutIndexScansForTheSecondPicture)
{
    // The second picture begins at 1 MiB; nothing indexes it.
    const QByteArray first = exifJpeg(0xff102030);
    const QByteArray second = exifJpeg(0xff302010);
    // Zeros fill the gap, so the second picture starts exactly at 1048576 and no marker lies
    // between the two.
    QByteArray file = first + QByteArray(1048576 - first.size(), '\0') + second;
    const QString mpo = path(QStringLiteral("pair.mpo"));
    ASSERT_TRUE(TestSupport::writeFile(mpo, file));
    const QString left = path(QStringLiteral("l.jpg")), right = path(QStringLiteral("r.jpg"));
    ASSERT_EQ(IPMakeJpegForStereoImage(mpo, left, right), kIPDone);
    // The left file runs up to the start of the second picture, so the zeros between them stay
    // part of it.
    EXPECT_EQ(QFileInfo(left).size(), 1048576);
    EXPECT_EQ(TestSupport::readFile(right), second);

    struct Case
    {
        const char *name;
        QByteArray content;
        QString left, right;
        int expected;
    };
    // A file with one picture fails as a whole, without writing the left half. With two empty
    // destinations there is nothing to write, and that counts as success.
    const Case cases[] = {
        {"one picture only", first, left, right, kIPReadFailed},
        {"output folder missing",
         file,
         path(QStringLiteral("gone/l.jpg")),
         {},
         kIPDestinationRefFailed},
        {"nothing wanted", file, {}, {}, kIPDone},
    };
    for (const Case &c : cases) {
        // The successful split above left both files. They are removed so that the checks below
        // see what this call makes.
        QFile::remove(left);
        QFile::remove(right);
        ASSERT_TRUE(TestSupport::writeFile(mpo, c.content));
        EXPECT_EQ(IPMakeJpegForStereoImage(mpo, c.left, c.right), c.expected) << c.name;
        EXPECT_FALSE(QFileInfo::exists(left)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(right)) << c.name;
    }
}

TEST_F(ImageFileOperations, OversizedPicturesFailWithTheReadError)
{
    const QByteArray wide = ImageCodec::encodeJpeg(filled(33000, 8, 0xff336699), 75);
    const QString source = path(QStringLiteral("wide.jpg"));
    ASSERT_TRUE(TestSupport::writeFile(source, wide));
    EXPECT_EQ(IPResizeImage2_Auto(source, path(QStringLiteral("p.jpg")),
                                  path(QStringLiteral("t.jpg")), 256, 256, 128, 128),
              kIPReadFailed);
    // The source is the sole file left, so neither the preview nor the thumbnail was begun.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("wide.jpg")});
}

TEST_F(ImageFileOperations, DamagedFilesGiveAPictureOrTheReadError)
{
    QStringList damaged = {QStringLiteral("corrupted.jpg"), QStringLiteral("no_exif.jpg"),
                           QStringLiteral("invalid/image00971.jpg"),
                           QStringLiteral("invalid/image01088.jpg"),
                           QStringLiteral("invalid/image01137.jpg")};
    // Noise makes the picture data large, so a cut at 60 percent still leaves many rows that can
    // be decoded.
    const QByteArray whole = ImageCodec::encodeJpeg(noisy(600, 400), 90);
    ASSERT_TRUE(TestSupport::writeFile(path("cut-short.jpg"), whole.left(whole.size() * 6 / 10)));
    ASSERT_TRUE(TestSupport::writeFile(path("header-only.jpg"), whole.left(400)));
    ASSERT_TRUE(TestSupport::writeFile(path("empty.jpg"), QByteArray()));
    for (const QString &name : damaged)
        copyFixture(QStringLiteral("photos/") + name, QFileInfo(name).fileName());
    QStringList names = {"cut-short.jpg", "header-only.jpg", "empty.jpg"};
    for (const QString &name : damaged)
        names << QFileInfo(name).fileName();
    QDir().mkpath(path("p"));
    for (const QString &name : names) {
        const QString preview = path("p/") + name;
        const int result = IPResizeImage2_Auto(path(name), preview, {}, 256, 256, 0, 0);
        // How much can be saved from a damaged file depends on the decoder, so both results are
        // accepted. What has to hold is that a preview exists exactly when success is reported.
        EXPECT_TRUE(result == kIPDone || result == kIPReadFailed)
            << name.toStdString() << " " << result;
        EXPECT_EQ(QFileInfo::exists(preview), result == kIPDone) << name.toStdString();
        if (result == kIPDone) {
            EXPECT_TRUE(storedSize(preview).isValid()) << name.toStdString();
        }
    }
    // Two cases are fixed in spite of that freedom: an empty file has to fail, and the cut-short
    // one has to give a picture.
    EXPECT_EQ(IPResizeImage2_Auto(path("empty.jpg"), path("p/e.jpg"), {}, 256, 256, 0, 0),
              kIPReadFailed);
    EXPECT_EQ(IPResizeImage2_Auto(path("cut-short.jpg"), path("p/c.jpg"), {}, 256, 256, 0, 0),
              kIPDone)
        << "a cut-short photo still shows what it holds";
}

TEST_F(ImageFileOperations, CallsOnManyThreadsAtOnceAreIndependent)
{
    QDir().mkpath(path("p"));
    QStringList sources;
    // The widths run from 800 to 1500, which gives eight different preview sizes. A result written
    // under another thread's name would show by its size.
    for (int n = 0; n < 8; ++n)
        sources << writeJpeg(QStringLiteral("s%1.jpg").arg(n),
                             filled(800 + 100 * n, 600, 0xff204060 + n));
    // Sized in advance, so that each thread writes to its own element and the vector never moves.
    // The -1 marks a slot that was not filled.
    std::vector<int> results(sources.size(), -1);
    std::vector<std::thread> threads;
    for (qsizetype n = 0; n < sources.size(); ++n) {
        // The index is copied into the lambda because the loop goes on changing it. The rest is
        // shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, n] {
            results[n] =
                IPResizeImage2_Auto(sources[n], path("p/%1.jpg").arg(n), {}, 256, 256, 0, 0);
        });
    }
    // Joining makes the threads' results visible here, so the checks run on this thread once they
    // have all finished.
    for (std::thread &t : threads)
        t.join();
    for (qsizetype n = 0; n < sources.size(); ++n) {
        EXPECT_EQ(results[n], kIPDone) << n;
        // 800 x 600 becomes 256 x 192, while 1500 x 600 becomes 256 x 102.
        EXPECT_EQ(storedSize(path("p/%1.jpg").arg(n)),
                  ImageProcess::FitSize(QSize(800 + 100 * int(n), 600), 256, 256))
            << n;
    }
}
