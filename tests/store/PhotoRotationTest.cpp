// Quarter turns in place: lossless where the blocks allow it (checked pixel for pixel against
// jpegtran), a re-encode elsewhere, the orientation reset to 1 in the same write and every
// other tag kept (exiftool), and the photo untouched when the write fails.
#include "store/PhotoRotation.h"

#include "TestImages.h"
#include "TestSupport.h"
#include "platform/ImageCodec.h"
#include "store/JpegSegments.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

// Waits up to two minutes for the program. A timeout or a nonzero exit code gives "failed: " and
// the error output in place of the result, so a comparison with real output fails and shows why.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return QByteArray("failed: ") + process.readAllStandardError();
    return process.readAllStandardOutput();
}

// A photo of the size with a camera's EXIF, GPS and ICC, IPTC keywords and orientation 6.
QString makePhoto(const QString &folder, int width, int height)
{
    // The metadata comes from the fixture and the picture from noise, so the size can be chosen
    // per test. The path is built from folder and size: a second call with the same size replaces
    // a photo that was already turned.
    const QByteArray camera =
        TestSupport::readFile(TestSupport::fixture(QStringLiteral("photos/Canon_40D.jpg")));
    const QByteArray encoded = ImageCodec::encodeJpeg(TestImages::noisy(width, height), 75);
    const QString path = QStringLiteral("%1/%2x%3.jpg").arg(folder).arg(width).arg(height);
    EXPECT_TRUE(TestSupport::writeFile(
        path, JpegSegments::splice(encoded, JpegSegments::carriedMetadata(camera))));
    // -n takes the orientation as a number. -overwrite_original stops exiftool from keeping a
    // second copy beside the photo, which would upset the file count in
    // FailedWritesLeaveThePhotoAsItWas.
    run(QStringLiteral("exiftool"),
        {"-q", "-overwrite_original", "-n", "-Orientation=6", "-IPTC:Keywords=orvo", path});
    return path;
}

// Every tag exiftool reads apart from the file's own facts and those a turn changes (the
// lossless turn swaps the EXIF picture size, as jpegtran does).
QStringList keptTags(const QString &path)
{
    QStringList kept;
    // -a keeps repeated tags, -G1 puts the group in brackets at the start of a line, which the
    // filter below relies on, and -n leaves values unformatted.
    const QStringList lines =
        QString::fromUtf8(run(QStringLiteral("exiftool"), {"-a", "-G1", "-s", "-n", path}))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("[System]")) ||
            line.startsWith(QLatin1String("[File]")) ||
            line.startsWith(QLatin1String("[Composite]")) ||
            line.startsWith(QLatin1String("[ExifTool]")) ||
            line.startsWith(QLatin1String("[JFIF]")) ||
            line.contains(QLatin1String(" Orientation ")) ||
            line.contains(QLatin1String("ExifImageWidth")) ||
            line.contains(QLatin1String("ExifImageHeight")))
            continue;
        kept.append(line);
    }
    return kept;
}

QString orientation(const QString &path)
{
    return QString::fromUtf8(run(QStringLiteral("exiftool"), {"-s3", "-n", "-Orientation", path}))
        .trimmed();
}

// Width and height as stored in the JPEG, not as the orientation tag would show them.
QSize sizeOf(const QString &path)
{
    QSize size;
    ImageCodec::readJpegSize(TestSupport::readFile(path), &size);
    return size;
}

class PhotoRotationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *tool : {"exiftool", "jpegtran", "djpeg"})
            if (!TestSupport::haveProgram(QLatin1String(tool)))
                GTEST_SKIP() << tool << " missing";
        ASSERT_TRUE(dir.isValid());
    }
    // googletest builds a new fixture object for each test, so a test starts with an empty folder
    // of its own.
    QTemporaryDir dir;
};

TEST_F(PhotoRotationTest, AlignedPhotosTurnLosslesslyLikeJpegtran)
{
    // The degrees count anticlockwise and jpegtran's angle clockwise, so 90 pairs with 270. Angles
    // outside 0 to 360 wrap: -90 is 270, and 450 - 360 is 90.
    struct Case
    {
        double degrees;
        const char *jpegtranAngle;
    } cases[] = {{90.0, "270"}, {270.0, "90"}, {-90.0, "90"}, {450.0, "270"}};
    for (const Case &c : cases) {
        const QString photo = makePhoto(dir.path(), 640, 480);
        const QStringList tagsBefore = keptTags(photo);
        const QString peer = dir.path() + QStringLiteral("/peer.jpg");
        // jpegtran must run first, since the photo is turned in place afterwards. 640 and 480 are
        // multiples of 16, so -perfect, which refuses partial edge blocks, goes through.
        run(QStringLiteral("jpegtran"), {"-perfect", "-copy", "all", "-rotate",
                                         QLatin1String(c.jpegtranAngle), "-outfile", peer, photo});
        ASSERT_EQ(PhotoRotation::rotatePhotoFile(photo, c.degrees),
                  PhotoRotation::Outcome::Lossless)
            << c.degrees;
        // Decoded pixels are compared, not file bytes: the peer still carries orientation 6 while
        // the photo now has 1.
        EXPECT_EQ(run(QStringLiteral("djpeg"), {"-ppm", photo}),
                  run(QStringLiteral("djpeg"), {"-ppm", peer}))
            << c.degrees;
        EXPECT_EQ(sizeOf(photo), QSize(480, 640)) << c.degrees;
        EXPECT_EQ(orientation(photo), QStringLiteral("1")) << c.degrees;
        EXPECT_EQ(keptTags(photo).join(QLatin1Char(10)).toStdString(),
                  tagsBefore.join(QLatin1Char(10)).toStdString())
            << c.degrees;
    }
}

TEST_F(PhotoRotationTest, PartialBlocksAndOtherAnglesTakeTheReencode)
{
    const QString copy = dir.path() + QStringLiteral("/portrait_6.jpg");
    ASSERT_TRUE(QFile::copy(
        TestSupport::fixture(QStringLiteral("photos/orientation/portrait_6.jpg")), copy));
    // 601 is 75 * 8 + 1 and 401 is 50 * 8 + 1, so both sides end in a partial block.
    struct Case
    {
        QString path;
        double degrees;
        PhotoRotation::Outcome outcome;
    } cases[] = {
        {makePhoto(dir.path(), 601, 401), 90.0, PhotoRotation::Outcome::Reencoded},
        {copy, 270.0, PhotoRotation::Outcome::Reencoded},
    };
    for (const Case &c : cases) {
        const QSize before = sizeOf(c.path);
        const QStringList tagsBefore = keptTags(c.path);
        EXPECT_EQ(PhotoRotation::rotatePhotoFile(c.path, c.degrees), c.outcome)
            << c.path.toStdString();
        EXPECT_EQ(sizeOf(c.path), before.transposed()) << c.path.toStdString();
        EXPECT_EQ(orientation(c.path), QStringLiteral("1")) << c.path.toStdString();
        EXPECT_EQ(keptTags(c.path).join(QLatin1Char(10)).toStdString(),
                  tagsBefore.join(QLatin1Char(10)).toStdString())
            << c.path.toStdString();
    }
    // Pixels of the re-encode: the 601x401 turned left is the source's turn within JPEG loss.
    const QString photo = makePhoto(dir.path(), 601, 401);
    // makePhoto has written this path again, as the loop above turned the earlier 601x401.
    const QImage source = ImageCodec::decodeJpeg(TestSupport::readFile(photo));
    ASSERT_EQ(PhotoRotation::rotatePhotoFile(photo, 90.0), PhotoRotation::Outcome::Reencoded);
    const QImage turned = ImageCodec::decodeJpeg(TestSupport::readFile(photo));
    ASSERT_EQ(turned.size(), QSize(401, 601));
    // Every seventh pixel both ways is sampled, green only: 86 columns by 58 rows, the same 4988
    // samples that the integer divisions in the divisor below give. Source (600, 0) lands at (0,
    // 0) and source (0, 0) at (0, 600).
    double total = 0;
    for (int y = 0; y < source.height(); y += 7)
        for (int x = 0; x < source.width(); x += 7)
            // Anticlockwise: the source's right column becomes the top row.
            total += std::abs(qGreen(source.pixel(x, y)) - qGreen(turned.pixel(y, 600 - x)));
    EXPECT_LT(total / ((601 / 7 + 1) * (401 / 7 + 1)), 24.0);

    // A half turn is refused even on an aligned photo, and the file keeps its bytes.
    const QString other = makePhoto(dir.path(), 640, 480);
    const QByteArray untouched = TestSupport::readFile(other);
    EXPECT_EQ(PhotoRotation::rotatePhotoFile(other, 180.0), PhotoRotation::Outcome::Failed);
    EXPECT_EQ(TestSupport::readFile(other), untouched);
}

TEST_F(PhotoRotationTest, FailedWritesLeaveThePhotoAsItWas)
{
    const QString photo = makePhoto(dir.path(), 640, 480);
    const QByteArray before = TestSupport::readFile(photo);
    // A file size limit below the photo's size: the new file cannot be written whole.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit holds for the whole process, so the old one is kept to put back. With SIGXFSZ
    // ignored, a write past the limit returns an error instead of ending the process.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Only the soft limit drops; the hard limit stays as it was, so the soft one can be raised
    // again.
    rlimit small = old;
    small.rlim_cur = rlim_t(before.size() / 2);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const PhotoRotation::Outcome outcome = PhotoRotation::rotatePhotoFile(photo, 270.0);
    // Restored before the checks, because exiftool would inherit the low limit.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(outcome, PhotoRotation::Outcome::Failed);
    EXPECT_EQ(TestSupport::readFile(photo), before);
    EXPECT_EQ(orientation(photo), QStringLiteral("6")) << "still upright for viewers";
    // Hidden is included so that a leftover temporary file with a leading dot is counted too.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no partial file left";

    EXPECT_EQ(PhotoRotation::rotatePhotoFile(dir.path() + QStringLiteral("/missing.jpg"), 90.0),
              PhotoRotation::Outcome::Failed);
}

TEST(ExifOrientation, ResetFindsTheTagInEitherByteOrderAndNothingElse)
{
    for (const bool bigEndian : {false, true}) {
        // The header is the byte order mark, 42 and the offset 8 of the first directory. The
        // lengths are given explicitly because the literals hold zero bytes, which would otherwise
        // end them.
        QByteArray tiff =
            bigEndian ? QByteArray("MM\0\x2a\0\0\0\x08", 8) : QByteArray("II\x2a\0\x08\0\0\0", 8);
        // One entry: orientation SHORT 1 = 8; then no next directory.
        tiff += bigEndian ? QByteArray("\0\x01\x01\x12\0\x03\0\0\0\x01\0\x08\0\0\0\0\0\0", 18)
                          : QByteArray("\x01\0\x12\x01\x03\0\x01\0\0\0\x08\0\0\0\0\0\0\0", 18);
        QByteArray jpeg = QByteArray("\xFF\xD8", 2);
        QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
        // The segment length counts its own two bytes: 6 + 8 + 18 + 2 = 34. It is stored high byte
        // first whatever the TIFF order.
        const int length = int(payload.size()) + 2;
        jpeg += QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload;
        jpeg += QByteArray("\xFF\xDA\0\x02", 4);
        QByteArray expected = jpeg;
        // SOI, APP1 marker and length, "Exif\0\0": the TIFF data starts at 12; the entry's
        // value field is 18 bytes into it.
        expected[30] = char(bigEndian ? 0 : 1);
        expected[31] = char(bigEndian ? 1 : 0);
        ASSERT_TRUE(PhotoRotation::resetExifOrientation(jpeg)) << bigEndian;
        // The whole array is compared, so a change to any other byte would show.
        EXPECT_EQ(jpeg, expected) << bigEndian;
    }
    QByteArray noExif = ImageCodec::encodeJpeg(TestImages::filled(16, 16, 0xff000000), 80);
    const QByteArray before = noExif;
    EXPECT_FALSE(PhotoRotation::resetExifOrientation(noExif));
    EXPECT_EQ(noExif, before);
}

} // namespace
