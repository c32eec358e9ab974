// The opener of package files: every hostile entry, wherever it stands on the way, is refused
// with its reason and nothing outside is opened, by the kernel's resolution and by the
// component walk alike; what is opened is read from its descriptor only, even while a link is
// flipped in and out under it.
#include "platform/PackageFile.h"

#include "HostileEntries.h"
#include "OpenWatch.h"
#include "TestSupport.h"
#include "platform/PackageImageReader.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char kInside[] = "the album's own bytes";
constexpr char kOutside[] = "the outside file's bytes";

struct Package
{
    QTemporaryDir dir;
    QString package = dir.filePath(QStringLiteral("A.album"));
    QString outside = dir.filePath(QStringLiteral("outside/private.jpg"));
    QString photos = package + QStringLiteral("/studio.data/size_full");

    Package()
    {
        TestSupport::writeFile(outside, kOutside);
        TestSupport::writeFile(photos + QStringLiteral("/good.jpg"), kInside);
    }
};

class PackageFileTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { PackageFile::setKernelResolveForTesting(GetParam()); }
    void TearDown() override { PackageFile::setKernelResolveForTesting(true); }
};

TEST_P(PackageFileTest, ReadsTheAlbumsOwnFilesFromTheirDescriptor)
{
    Package p;
    for (const QString &path :
         {p.photos + QStringLiteral("/good.jpg"), QStringLiteral("studio.data/size_full/good.jpg"),
          QStringLiteral("studio.data/./size_full//good.jpg")}) {
        SCOPED_TRACE(path.toStdString());
        PackageFile file = PackageFile::open({p.package, path});
        ASSERT_TRUE(file.isOpen()) << file.why().toStdString();
        EXPECT_EQ(file.size(), qint64(sizeof kInside - 1));
        QByteArray bytes;
        ASSERT_TRUE(file.readAll(&bytes, 1 << 20));
        EXPECT_EQ(bytes, kInside);
        // The bytes come from the descriptor even once the name stands for something else.
        ASSERT_TRUE(QFile::rename(p.photos + QStringLiteral("/good.jpg"),
                                  p.photos + QStringLiteral("/moved.jpg")));
        ASSERT_TRUE(QFile::link(p.outside, p.photos + QStringLiteral("/good.jpg")));
        EXPECT_TRUE(file.copyTo(p.dir.filePath(QStringLiteral("copy.jpg"))));
        EXPECT_EQ(TestSupport::readFile(p.dir.filePath(QStringLiteral("copy.jpg"))), kInside);
        const std::unique_ptr<QFile> device = file.takeDevice();
        ASSERT_TRUE(device);
        EXPECT_EQ(device->readAll(), kInside);
        QFile::remove(p.photos + QStringLiteral("/good.jpg"));
        QFile::rename(p.photos + QStringLiteral("/moved.jpg"),
                      p.photos + QStringLiteral("/good.jpg"));
    }
    PackageFile large =
        PackageFile::open({p.package, QStringLiteral("studio.data/size_full/good.jpg")});
    QByteArray bytes;
    EXPECT_FALSE(large.readAll(&bytes, 4));
    EXPECT_EQ(large.refusal(), PackageFile::Refusal::TooLarge);
}

// An array of the caller's with room enough is read into where it stands and then holds the
// file's bytes alone; one shared with another is left as the other sees it.
TEST_P(PackageFileTest, ReadsIntoTheCallersRoomUnlessItIsShared)
{
    Package p;
    QByteArray bytes(4096, 'x');
    const char *room = bytes.constData();
    PackageFile file =
        PackageFile::open({p.package, QStringLiteral("studio.data/size_full/good.jpg")});
    ASSERT_TRUE(file.readAll(&bytes, 1 << 20)) << file.why().toStdString();
    EXPECT_EQ(bytes, kInside);
    EXPECT_EQ(bytes.constData(), room);
    bytes = QByteArray(4096, 'x');
    const QByteArray other = bytes;
    file = PackageFile::open({p.package, QStringLiteral("studio.data/size_full/good.jpg")});
    ASSERT_TRUE(file.readAll(&bytes, 1 << 20));
    EXPECT_EQ(bytes, kInside);
    EXPECT_EQ(other, QByteArray(4096, 'x'));
}

TEST_P(PackageFileTest, RefusesEveryHostileEntryWhereverItStands)
{
    // Each entry as the file itself, and as the folder on the way to it.
    for (const HostileEntries::Entry &entry : HostileEntries::all()) {
        for (const bool asFolder : {false, true}) {
            SCOPED_TRACE(std::string(entry.name) + (asFolder ? " as the folder" : " as the file"));
            if (!HostileEntries::canMake(entry.kind))
                continue;
            Package p;
            OpenWatch watch(p.outside);
            ASSERT_TRUE(watch.watching());
            const QString at = asFolder ? p.photos : p.photos + QStringLiteral("/good.jpg");
            if (asFolder)
                QDir(p.photos).removeRecursively();
            const QString target = asFolder ? QFileInfo(p.outside).absolutePath() : p.outside;
            ASSERT_TRUE(HostileEntries::make(entry.kind, at, target)) << std::strerror(errno);
            PackageFile file =
                PackageFile::open({p.package, p.photos + QStringLiteral("/good.jpg")});
            EXPECT_FALSE(file.isOpen());
            // Through a folder that is a pipe or a device, the name names nothing.
            const bool throughNonFolder =
                asFolder && (entry.kind == HostileEntries::Kind::Pipe ||
                             entry.kind == HostileEntries::Kind::Device ||
                             entry.kind == HostileEntries::Kind::LinkToPipe);
            if (!throughNonFolder) {
                EXPECT_EQ(file.why(), QLatin1String(entry.why));
            }
            PackageImageReader picture({p.package, p.photos + QStringLiteral("/good.jpg")});
            EXPECT_TRUE(picture.read().isNull());
            EXPECT_EQ(watch.opens(), 0);
        }
    }
}

TEST_P(PackageFileTest, RefusesNamesClimbingOutAndLinksStayingInside)
{
    Package p;
    OpenWatch watch(p.outside);
    ASSERT_TRUE(QFile::link(QStringLiteral("good.jpg"), p.photos + QStringLiteral("/inner.jpg")));
    const struct
    {
        FileSource source;
        PackageFile::Refusal refusal;
    } cases[] = {
        {{p.package, QStringLiteral("../outside/private.jpg")}, PackageFile::Refusal::LeadsOut},
        {{p.package, QStringLiteral("studio.data/../../outside/private.jpg")},
         PackageFile::Refusal::LeadsOut},
        {{p.package, p.package + QStringLiteral("/../outside/private.jpg")},
         PackageFile::Refusal::LeadsOut},
        {{p.package, p.outside}, PackageFile::Refusal::LeadsOut},
        {{p.package, p.photos + QStringLiteral("/inner.jpg")}, PackageFile::Refusal::NotRegular},
        {{p.package, p.photos}, PackageFile::Refusal::NotRegular},
        {{p.package, p.photos + QStringLiteral("/none.jpg")}, PackageFile::Refusal::Missing},
        {{p.dir.filePath(QStringLiteral("none.album")), QStringLiteral("a.jpg")},
         PackageFile::Refusal::Missing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source.path.toStdString());
        EXPECT_EQ(PackageFile::open(c.source).refusal(), c.refusal);
    }
    EXPECT_EQ(watch.opens(), 0);
    // Outside any album a link is followed, but a pipe is still refused at once.
    EXPECT_TRUE(PackageFile::open(p.photos + QStringLiteral("/inner.jpg")).isOpen());
    ASSERT_EQ(::mkfifo(QFile::encodeName(p.dir.filePath(QStringLiteral("pipe"))).constData(), 0644),
              0);
    EXPECT_EQ(PackageFile::open(p.dir.filePath(QStringLiteral("pipe"))).refusal(),
              PackageFile::Refusal::NotRegular);
}

TEST_P(PackageFileTest, ALinkFlippedInWhileOpeningIsNeverFollowed)
{
    Package p;
    OpenWatch watch(p.outside);
    const QString name = p.photos + QStringLiteral("/good.jpg");
    const QString regular = p.photos + QStringLiteral("/.regular");
    const QString link = p.photos + QStringLiteral("/.link");
    std::atomic<bool> stop{false};
    // Swaps the name between the album's file and a link out, each by one rename.
    std::thread flipper([&] {
        TestSupport::writeFile(regular, kInside);
        for (int n = 0; !stop.load(); ++n) {
            if (n % 2 == 0) {
                QFile::link(p.outside, link);
                ::rename(QFile::encodeName(link).constData(), QFile::encodeName(name).constData());
            } else {
                ::link(QFile::encodeName(regular).constData(), QFile::encodeName(link).constData());
                ::rename(QFile::encodeName(link).constData(), QFile::encodeName(name).constData());
            }
        }
    });
    int opened = 0, refused = 0;
    // Until both sides were met many times over: the flips come as the machine lets them.
    const auto deadline = std::chrono::steady_clock::now() + TestSupport::kFailureCap;
    while ((opened < 1000 || refused < 1000) && std::chrono::steady_clock::now() < deadline) {
        PackageFile file = PackageFile::open({p.package, name});
        QByteArray bytes;
        if (file.readAll(&bytes, 1 << 20)) {
            ++opened;
            EXPECT_EQ(bytes, kInside);
        } else {
            ++refused;
            // The reason is read after the refusal, from whatever the name holds by then.
            EXPECT_TRUE(file.refusal() == PackageFile::Refusal::LeadsOut ||
                        file.refusal() == PackageFile::Refusal::NotRegular);
        }
    }
    stop = true;
    flipper.join();
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(watch.opens(), 0);
}

TEST_P(PackageFileTest, ImageReaderTakesThePictureByItsContent)
{
    Package p;
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    image.save(&png, "PNG");
    // A PNG under a JPEG's name reads as what it holds.
    TestSupport::writeFile(p.photos + QStringLiteral("/wrong.jpg"), png.data());
    PackageImageReader reader({p.package, p.photos + QStringLiteral("/wrong.jpg")});
    EXPECT_EQ(reader.size(), QSize(40, 20));
    EXPECT_EQ(reader.read().pixel(3, 3), qRgb(0, 0, 255));
    EXPECT_EQ(
        PackageImageReader::readFitted({p.package, p.photos + QStringLiteral("/wrong.jpg")}, 10)
            .size(),
        QSize(10, 5));
}

INSTANTIATE_TEST_SUITE_P(Resolution, PackageFileTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Kernel" : "Components";
                         });

} // namespace
