#include "platform/ImageCodec.h"

#include "TestImages.h"
#include "TestSupport.h"
#include "platform/SideBySide.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <numeric>
#include <thread>
#include <turbojpeg.h>
#include <vector>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace {

TEST(ImageCodec, DecodeIntoAnEarlierPictureOnlyWhenNobodyElseHoldsIt)
{
    const QByteArray jpeg = ImageCodec::encodeJpeg(TestImages::noisy(320, 240), 90);
    const QImage plain = ImageCodec::decodeJpeg(jpeg, 1);
    ASSERT_EQ(plain.size(), QSize(320, 240));

    QImage alone = TestImages::filled(320, 240, 0xff00ff00);
    const uchar *memory = alone.constBits();
    const QImage reused = ImageCodec::decodeJpeg(jpeg, 1, std::move(alone));
    EXPECT_EQ(reused, plain);
    EXPECT_EQ(reused.constBits(), memory) << "the picture's memory is taken over";

    const QImage held = TestImages::filled(320, 240, 0xff00ff00);
    QImage shared = held;
    EXPECT_EQ(ImageCodec::decodeJpeg(jpeg, 1, shared), plain);
    EXPECT_EQ(held, TestImages::filled(320, 240, 0xff00ff00)) << "a picture still shown elsewhere";

    EXPECT_EQ(ImageCodec::decodeJpeg(jpeg, 2, TestImages::filled(320, 240, 0)).size(),
              QSize(160, 120))
        << "another size is not reused";
}

// Rows of a picture decoded on their own are those of the whole decode, for chroma halved
// both ways (whose rows are made from their neighbours') as for chroma kept whole, wherever
// the rows start and end: on a block's edge, within one, at the picture's edges or past them.
TEST(ImageCodec, RowsDecodedAloneAreThoseOfTheWholePicture)
{
    struct Case
    {
        const char *name;
        int first;
        int last;
    };
    const Case cases[] = {
        {"the first row", 0, 1},          {"the top half", 0, 120},
        {"one row within a block", 7, 8}, {"one block row", 16, 32},
        {"from within a block", 9, 41},   {"the bottom rows", 199, 240},
        {"the last row", 239, 240},       {"past the bottom", 100, 1000},
    };
    for (const int quality : {80, 95}) {
        const QByteArray jpeg = ImageCodec::encodeJpeg(TestImages::noisy(320, 240), quality);
        const QImage whole = ImageCodec::decodeJpeg(jpeg);
        ASSERT_FALSE(whole.isNull());
        for (const Case &c : cases) {
            const QImage rows = ImageCodec::decodeJpegRows(jpeg, c.first, c.last);
            ASSERT_EQ(rows.size(), whole.size()) << c.name;
            ASSERT_EQ(rows.format(), whole.format()) << c.name;
            bool same = true;
            for (int y = c.first; y < std::min(c.last, whole.height()); ++y)
                same &= std::memcmp(rows.constScanLine(y), whole.constScanLine(y),
                                    size_t(whole.bytesPerLine())) == 0;
            EXPECT_TRUE(same) << c.name << ", quality " << quality;
        }
    }
}

// Likewise a part cut at the picture's sides: the columns are made from their neighbours'
// chroma too, and the decoder starts a cut on a block column's edge.
TEST(ImageCodec, AnAreaDecodedAloneIsThatOfTheWholePicture)
{
    struct Case
    {
        const char *name;
        QRect area;
    };
    const Case cases[] = {
        {"the first column", QRect(0, 0, 1, 240)},
        {"the last column", QRect(299, 0, 1, 240)},
        {"a strip at the right side", QRect(259, 0, 41, 240)},
        {"a strip at the left side", QRect(0, 0, 39, 240)},
        {"within a block", QRect(19, 3, 3, 2)},
        {"one block on its edges", QRect(16, 16, 16, 16)},
        {"columns and rows cut", QRect(150, 141, 150, 99)},
        {"past the corner", QRect(270, 200, 100, 100)},
    };
    // 300 is no whole number of blocks of halved chroma.
    for (const int quality : {80, 95}) {
        const QByteArray jpeg = ImageCodec::encodeJpeg(TestImages::noisy(300, 240), quality);
        const QImage whole = ImageCodec::decodeJpeg(jpeg);
        ASSERT_FALSE(whole.isNull());
        for (const Case &c : cases) {
            const QImage part = ImageCodec::decodeJpegArea(jpeg, c.area);
            ASSERT_EQ(part.size(), whole.size()) << c.name;
            ASSERT_EQ(part.format(), whole.format()) << c.name;
            const QRect shown = c.area & whole.rect();
            bool same = true;
            for (int y = shown.top(); y <= shown.bottom(); ++y)
                same &= std::memcmp(part.constScanLine(y) + shown.left() * 4,
                                    whole.constScanLine(y) + shown.left() * 4,
                                    size_t(shown.width()) * 4) == 0;
            EXPECT_TRUE(same) << c.name << ", quality " << quality;
        }
    }
}

// A damaged photo read on a thread leaves nothing behind for the next photo read there.
TEST(ImageCodec, ADamagedPhotoDoesNotFailTheNextOne)
{
    const QByteArray good = ImageCodec::encodeJpeg(TestImages::noisy(64, 48), 90);
    const QByteArray large = ImageCodec::encodeJpeg(TestImages::noisy(600, 400), 90);
    struct Case
    {
        const char *name;
        QByteArray damaged;
    };
    const Case cases[] = {
        {"cut inside its tables", large.left(400)},
        {"cut inside its picture", large.left(large.size() / 2)},
        {"corrupted.jpg", TestSupport::readFile(TestSupport::fixture("photos/corrupted.jpg"))},
        {"image01088.jpg",
         TestSupport::readFile(TestSupport::fixture("photos/invalid/image01088.jpg"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.damaged.isEmpty());
        QSize size;
        ImageCodec::readJpegSize(c.damaged, &size);
        ImageCodec::turnJpegLosslessly(c.damaged, ImageCodec::QuarterTurn::Clockwise);
        ASSERT_TRUE(ImageCodec::readJpegSize(good, &size));
        EXPECT_EQ(size, QSize(64, 48));
        EXPECT_FALSE(
            ImageCodec::turnJpegLosslessly(good, ImageCodec::QuarterTurn::Clockwise).isEmpty());
    }
}

// A smooth picture with some detail, as a photo is: its chroma varies within a chroma block
// only a little.
QImage photoLike(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                           qRgb(128 + int(100 * std::sin(x / 37.0)),
                                (x + 2 * y) * 255 / (w + 2 * h),
                                128 + int(90 * std::cos((x - y) / 53.0)) + ((x ^ y) & 15)));
    return image;
}

QByteArray writtenByQt(const QImage &image, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    writer.setProgressiveScanWrite(progressive);
    return writer.write(image) ? bytes : QByteArray();
}

// The small picture a turn hands over is the turned photo's own 1/8 decode: exactly where
// each pixel is one block of every component, and but for rounding where chroma is halved.
TEST(ImageCodec, ATurnHandsOverTheTurnedPictureAtAnEighth)
{
    const QImage photo = photoLike(640, 480);
    const struct
    {
        const char *name;
        QByteArray jpeg;
        bool exact;
    } cases[] = {
        {"4:4:4", ImageCodec::encodeJpeg(photo, 95), true},
        {"4:2:0", ImageCodec::encodeJpeg(photo, 80), false},
        {"4:2:0 busy", ImageCodec::encodeJpeg(TestImages::noisy(640, 480), 80), false},
        {"grey", writtenByQt(photo.convertToFormat(QImage::Format_Grayscale8), false), true},
        {"progressive", writtenByQt(photo, true), false},
    };
    for (const auto &c : cases) {
        for (const auto turn :
             {ImageCodec::QuarterTurn::Clockwise, ImageCodec::QuarterTurn::Anticlockwise}) {
            SCOPED_TRACE(c.name);
            ASSERT_FALSE(c.jpeg.isEmpty());
            QImage eighth;
            const QByteArray turned = ImageCodec::turnJpegLosslessly(c.jpeg, turn, &eighth);
            ASSERT_FALSE(turned.isEmpty());
            EXPECT_EQ(turned, ImageCodec::turnJpegLosslessly(c.jpeg, turn))
                << "the turn itself is the same";
            const QImage decoded = ImageCodec::decodeJpeg(turned, 8);
            ASSERT_EQ(eighth.size(), QSize(60, 80));
            if (c.exact)
                EXPECT_EQ(eighth, decoded);
            else
                EXPECT_GT(TestImages::psnr(decoded, eighth), 55.0) << "a level of rounding at most";
        }
    }
}

// How libjpeg itself is asked to lay out a stream: the kinds a camera or an editor may leave.
struct Layout
{
    int across = 2, down = 2; // sampling of the first component
    bool grey = false;
    int restartRows = 0;
    bool progressive = false;
    bool arithmetic = false;
};

QByteArray writtenByLibjpeg(const QImage &image, const Layout &layout)
{
    const QImage pixels =
        image.convertToFormat(layout.grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(pixels.width());
    info.image_height = JDIMENSION(pixels.height());
    info.input_components = layout.grey ? 1 : 3;
    info.in_color_space = layout.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    info.comp_info[0].h_samp_factor = layout.across;
    info.comp_info[0].v_samp_factor = layout.down;
    info.restart_in_rows = layout.restartRows;
    info.arith_code = layout.arithmetic;
    if (layout.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < pixels.height(); ++y) {
        JSAMPROW row = const_cast<uchar *>(pixels.constScanLine(y));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

// The stream with its JFIF header replaced by an Exif block that records the pixel sides, one
// as a SHORT and one as a LONG, in the given byte order.
QByteArray withExifFirst(const QByteArray &jpeg, bool bigEndian)
{
    QByteArray tiff = bigEndian ? QByteArray("MM\0\x2A", 4) : QByteArray("II\x2A\0", 4);
    const auto put = [&](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            tiff.append(char(value >> (8 * (bigEndian ? bytes - 1 - i : i))));
    };
    const auto entry = [&](quint16 tag, quint16 type, quint32 value) {
        put(tag, 2);
        put(type, 2);
        put(1, 4);
        if (type == 3) { // a SHORT sits at the start of the value field
            put(value, 2);
            put(0, 2);
        } else {
            put(value, 4);
        }
    };
    put(8, 4);
    put(2, 2);
    entry(0x0112, 3, 1);
    entry(0x8769, 4, 8 + 2 + 2 * 12 + 4);
    put(0, 4);
    put(2, 2);
    entry(0xA002, 3, 640);
    entry(0xA003, 4, 480);
    put(0, 4);
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    const int jfifLength = (uchar(jpeg[4]) << 8 | uchar(jpeg[5])) + 2;
    QByteArray app1("\xFF\xE1", 2);
    app1.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xFF)).append(exif);
    return jpeg.left(2) + app1 + jpeg.mid(2 + jfifLength);
}

QByteArray turnedByTurboJpeg(const QByteArray &jpeg, ImageCodec::QuarterTurn turn)
{
    tjhandle handle = tjInitTransform();
    tjtransform transform{};
    transform.op = turn == ImageCodec::QuarterTurn::Clockwise ? TJXOP_ROT90 : TJXOP_ROT270;
    transform.options = TJXOPT_PERFECT;
    unsigned char *out = nullptr;
    unsigned long size = 0;
    const int status = tjTransform(handle, reinterpret_cast<const unsigned char *>(jpeg.data()),
                                   static_cast<unsigned long>(jpeg.size()), 1, &out, &size,
                                   &transform, TJFLAG_STOPONWARNING);
    QByteArray result;
    if (status == 0)
        result = QByteArray(reinterpret_cast<const char *>(out), qsizetype(size));
    tjFree(out);
    tjDestroy(handle);
    return result;
}

// A turn writes what TurboJPEG's own perfect turn writes, byte for byte: the blocks, the
// tables, every marker (the Exif pixel sides turned, a second JFIF header left out), and it
// refuses what that turn refuses. The photos follow one another on one thread, so each turn
// also reads into storage the one before it left behind.
TEST(ImageCodec, ATurnWritesWhatThePerfectTurnOfTurboJpegWrites)
{
    struct Case
    {
        QString name;
        QByteArray jpeg;
        int turns = -1; // of the two that succeed, where the case decides it
    };
    QList<Case> cases;
    const QDir photos(TestSupport::fixture(QStringLiteral("photos")));
    for (const QString &folder : {QString(), QStringLiteral("gps/"), QStringLiteral("orientation/"),
                                  QStringLiteral("invalid/")})
        for (const QString &name : QDir(photos.filePath(folder)).entryList({"*.jpg"}, QDir::Files))
            cases.append({folder + name, TestSupport::readFile(photos.filePath(folder + name))});
    const QImage busy = TestImages::noisy(640, 480);
    const QImage photo = photoLike(640, 480);
    const QByteArray large = writtenByLibjpeg(busy, {});
    const struct
    {
        const char *name;
        QImage image;
        Layout layout;
        int turns;
    } made[] = {
        {"4:2:0 busy", busy, {}, 2},
        {"4:2:0", photo, {}, 2},
        {"4:2:2", photo, {.across = 2, .down = 1}, 2},
        {"4:4:0", photo, {.across = 1, .down = 2}, 2},
        {"4:4:4", photo, {.across = 1, .down = 1}, 2},
        {"4:2:0, a width of half an iMCU more", photoLike(648, 480), {}, 1},
        {"4:2:0, a height of half an iMCU more", photoLike(640, 488), {}, 1},
        {"4:4:4, partial blocks", photoLike(643, 477), {.across = 1, .down = 1}, 0},
        {"grey", photo, {.across = 1, .down = 1, .grey = true}, 2},
        {"grey sampled 2 x 2, half iMCUs", photoLike(648, 488), {.grey = true}, 2},
        {"restart every row", busy, {.restartRows = 1}, 2},
        {"progressive", photo, {.progressive = true}, 2},
        {"progressive grey", photo, {.across = 1, .down = 1, .grey = true, .progressive = true}, 2},
        {"arithmetic", photo, {.arithmetic = true}, 2},
        {"arithmetic progressive", busy, {.progressive = true, .arithmetic = true}, 2},
    };
    for (const auto &m : made)
        cases.append({QString::fromLatin1(m.name), writtenByLibjpeg(m.image, m.layout), m.turns});
    cases.append({QStringLiteral("Exif first, big-endian"),
                  withExifFirst(writtenByLibjpeg(photo, {}), true), 2});
    cases.append({QStringLiteral("Exif first, little-endian"),
                  withExifFirst(writtenByLibjpeg(photo, {}), false), 2});
    cases.append({QStringLiteral("cut inside its picture"), large.left(large.size() / 2), 0});
    cases.append({QStringLiteral("a byte changed in its picture"),
                  [&] {
                      QByteArray damaged = large;
                      damaged[damaged.size() / 2] = char(0xFF);
                      return damaged;
                  }(),
                  0});
    for (const Case &c : cases) {
        int turns = 0;
        for (const auto turn :
             {ImageCodec::QuarterTurn::Clockwise, ImageCodec::QuarterTurn::Anticlockwise}) {
            SCOPED_TRACE(c.name.toStdString() + (turn == ImageCodec::QuarterTurn::Clockwise
                                                     ? ", clockwise"
                                                     : ", anticlockwise"));
            ASSERT_FALSE(c.jpeg.isEmpty());
            const QByteArray expected = turnedByTurboJpeg(c.jpeg, turn);
            const QByteArray turned = ImageCodec::turnJpegLosslessly(c.jpeg, turn);
            EXPECT_EQ(turned.size(), expected.size());
            EXPECT_TRUE(turned == expected) << "the bytes differ";
            turns += !turned.isEmpty();
        }
        if (c.turns >= 0) {
            EXPECT_EQ(turns, c.turns) << c.name.toStdString();
        }
    }
}

// Turns on threads at once, and on threads started after those ended, each turning other photos
// in turn, with the storage of each turn kept for the next: it must not show an earlier photo
// through, and bytes still held must not be handed to a later turn.
TEST(ImageCodec, TurnsOnManyThreadsWriteWhatThePerfectTurnWrites)
{
    const ImageCodec::KeptTurnStores kept;
    const QByteArray photos[] = {writtenByLibjpeg(TestImages::noisy(640, 480), {}),
                                 writtenByLibjpeg(photoLike(480, 320), {.across = 1, .down = 1})};
    const QByteArray expected[] = {
        turnedByTurboJpeg(photos[0], ImageCodec::QuarterTurn::Clockwise),
        turnedByTurboJpeg(photos[1], ImageCodec::QuarterTurn::Clockwise)};
    ASSERT_FALSE(expected[0].isEmpty());
    ASSERT_FALSE(expected[1].isEmpty());
    std::atomic<int> differing = 0;
    for (int wave = 0; wave < 2; ++wave) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&, t] {
                QByteArray held;
                int heldWhich = 0;
                for (int i = 0; i < 6; ++i) {
                    const int which = (t + i) % 2;
                    QByteArray turned = ImageCodec::turnJpegLosslessly(
                        photos[which], ImageCodec::QuarterTurn::Clockwise);
                    differing += turned != expected[which];
                    differing += !held.isEmpty() && held != expected[heldWhich];
                    ImageCodec::keepBytes(std::move(held));
                    held = turned;
                    heldWhich = which;
                    ImageCodec::keepBytes(turned);
                }
            });
        for (std::thread &thread : threads)
            thread.join();
    }
    EXPECT_EQ(differing, 0);
}

// Work done side by side runs each index once, and what follows each index runs on the
// caller in index order, after that index's work, even when a later index is done first; what
// comes first runs once on the caller before any of that, with no index too.
TEST(ImageCodec, WorkSideBySideIsFinishedInOrderOnTheCaller)
{
    constexpr int kCount = 40;
    constexpr int kEarly = 5;
    std::array<std::atomic<int>, kCount> runs{};
    std::array<std::atomic<bool>, kCount> workDone{};
    std::vector<int> finished;
    bool finishedOnCaller = true, finishedAfterWork = true;
    int firsts = 0;
    bool firstOnCallerBeforeAny = true;
    const std::thread::id caller = std::this_thread::get_id();
    const auto first = [&] {
        ++firsts;
        firstOnCallerBeforeAny &= std::this_thread::get_id() == caller && finished.empty();
    };
    runSideBySide(
        kCount,
        [&](qsizetype i) {
            ++runs[size_t(i)];
            // The first index waits for a later one, which another thread takes.
            if (i == 0) {
                const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!workDone[kEarly] && std::chrono::steady_clock::now() < cap)
                    std::this_thread::yield();
            }
            workDone[size_t(i)] = true;
        },
        [&](qsizetype i) {
            finishedOnCaller &= std::this_thread::get_id() == caller;
            finishedAfterWork &= workDone[size_t(i)].load();
            finished.push_back(int(i));
        },
        first);
    EXPECT_EQ(firsts, 1);
    EXPECT_TRUE(firstOnCallerBeforeAny);
    runSideBySide(
        0, [](qsizetype) {}, {}, first);
    EXPECT_EQ(firsts, 2) << "with no index";
    std::vector<int> inOrder(kCount);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    EXPECT_EQ(finished, inOrder);
    EXPECT_TRUE(finishedOnCaller);
    EXPECT_TRUE(finishedAfterWork);
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(runs[size_t(i)], 1) << "index " << i;
}

// Callers on several threads at once, and work that itself works side by side, share the
// helpers: each index of each call runs once and is finished in order on its own caller.
TEST(ImageCodec, WorkSideBySideFromSeveralCallersAtOnce)
{
    constexpr int kCallers = 4;
    constexpr int kCount = 30;
    constexpr int kInner = 6;
    std::array<std::array<std::atomic<int>, kCount>, kCallers> runs{};
    std::array<std::atomic<int>, kCallers> innerRuns{};
    std::array<std::vector<int>, kCallers> finished;
    std::array<bool, kCallers> onCaller{};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
            const std::thread::id caller = std::this_thread::get_id();
            onCaller[size_t(c)] = true;
            runSideBySide(
                kCount,
                [&](qsizetype i) {
                    ++runs[size_t(c)][size_t(i)];
                    if (i % 10 == 0)
                        runSideBySide(kInner, [&](qsizetype) { ++innerRuns[size_t(c)]; });
                },
                [&](qsizetype i) {
                    onCaller[size_t(c)] =
                        onCaller[size_t(c)] && std::this_thread::get_id() == caller;
                    finished[size_t(c)].push_back(int(i));
                });
        });
    for (std::thread &caller : callers)
        caller.join();
    std::vector<int> inOrder(kCount);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    for (int c = 0; c < kCallers; ++c) {
        EXPECT_EQ(finished[size_t(c)], inOrder) << "caller " << c;
        EXPECT_TRUE(onCaller[size_t(c)]) << "caller " << c;
        EXPECT_EQ(innerRuns[size_t(c)], kInner * (kCount / 10)) << "caller " << c;
        for (int i = 0; i < kCount; ++i)
            EXPECT_EQ(runs[size_t(c)][size_t(i)], 1) << "caller " << c << ", index " << i;
    }
}

} // namespace
