// The one writer of replaced files: a write that fails anywhere (the disk filling at any byte,
// the kernel refusing a write, a real full tmpfs) leaves the old file byte for byte, no
// temporary file beside it, and reports the failure with its reason.

#include "platform/WholeFile.h"

#include "TestSupport.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const QByteArray kOld = QByteArray("old list\n").repeated(900);

QByteArray newBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// The other names in folder besides the file itself.
QStringList othersIn(const QString &folder, const QString &name)
{
    QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(name);
    return names;
}

class SpaceLimit
{
public:
    explicit SpaceLimit(qint64 bytes) { WholeFile::setSpaceLeftForTesting(bytes); }
    ~SpaceLimit() { WholeFile::setSpaceLeftForTesting(-1); }
};

TEST(WholeFile, ReplacesTheFileAndKeepsItsPermissions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("studio.plist");
    ASSERT_TRUE(TestSupport::writeFile(path, kOld));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    const QByteArray bytes = newBytes(3 << 20);
    QString error;
    ASSERT_TRUE(WholeFile::writeFile(path, bytes, &error)) << error.toStdString();
    EXPECT_EQ(TestSupport::readFile(path), bytes);
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
    EXPECT_TRUE(othersIn(dir.path(), "studio.plist").isEmpty());
    // A new file is made as well; a missing folder is a reported failure.
    EXPECT_TRUE(WholeFile::writeFile(dir.filePath("new.gpx"), "<gpx/>"));
    EXPECT_EQ(TestSupport::readFile(dir.filePath("new.gpx")), "<gpx/>");
    EXPECT_FALSE(WholeFile::writeFile(dir.filePath("none/x.gpx"), "<gpx/>", &error));
    EXPECT_FALSE(error.isEmpty());
    // A name as long as a name can be (255 bytes, in one- and in three-byte characters).
    for (const QString &longest :
         {QString(251, QLatin1Char('p')) + ".jpg", QString(83, QChar(0x65e5)) + ".jpg"}) {
        const QString path = dir.filePath(longest);
        ASSERT_TRUE(TestSupport::writeFile(path, kOld));
        EXPECT_TRUE(WholeFile::writeFile(path, "turned", &error)) << error.toStdString();
        EXPECT_EQ(TestSupport::readFile(path), "turned");
        EXPECT_TRUE(othersIn(dir.path(), longest).filter(WholeFile::kTemporaryPrefix).isEmpty());
    }
}

// The disk fills at the first byte, inside the first chunk, at the last byte: the writer and
// the list writer above it both leave the old file and say why.
TEST(WholeFile, DiskFillingAtAnyPointLeavesTheOldFile)
{
    const QByteArray bytes = newBytes(300 * 1024);
    const qint64 limits[] = {0, 1, 8191, 150 * 1024, bytes.size() - 1};
    for (const qint64 limit : limits) {
        SCOPED_TRACE("space for " + std::to_string(limit) + " bytes");
        QTemporaryDir dir;
        const QString path = dir.filePath("studio.plist");
        ASSERT_TRUE(TestSupport::writeFile(path, kOld));
        {
            const SpaceLimit space(limit);
            QString error;
            EXPECT_FALSE(WholeFile::writeFile(path, bytes, &error));
            EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
                << error.toStdString();
            EXPECT_TRUE(WholeFile::isNoSpace(WholeFile::threadError()));

            // A streamed write sees the failure at commit even when it ignored the write.
            WholeFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            EXPECT_FALSE(file.commit());
            EXPECT_EQ(file.error(), ENOSPC);

            PlistDict list;
            list.insert(QStringLiteral("Head"), PlistValue(QString::fromLatin1(bytes)));
            EXPECT_FALSE(PropertyList::writeFile(path, list, &error));
        }
        EXPECT_EQ(TestSupport::readFile(path), kOld);
        EXPECT_TRUE(othersIn(dir.path(), "studio.plist").isEmpty())
            << othersIn(dir.path(), "studio.plist").join(' ').toStdString();
    }
}

// The kernel refuses the writes past a file size limit (EFBIG), as it refuses them on a full
// disk: the failure of a real write is seen.
TEST(WholeFile, KernelRefusingAWriteLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("studio.plist");
    ASSERT_TRUE(TestSupport::writeFile(path, kOld));
    rlimit before = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString error;
    const bool written = WholeFile::writeFile(path, newBytes(1 << 20), &error);
    const int failure = WholeFile::threadError();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(failure, EFBIG);
    EXPECT_EQ(TestSupport::readFile(path), kOld);
    EXPECT_TRUE(othersIn(dir.path(), "studio.plist").isEmpty());
}

// Runs only as the child of the test below, in a mount namespace of its own: on a real tmpfs
// of 64 KB that another file has nearly filled, a list of 300 KB does not take the old one's
// place.
TEST(WholeFileOnFullDisk, ChildOnTmpfs)
{
    const QString folder = qEnvironmentVariable("ORVO_TMPFS_CHILD");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of a full-disk test";
    const TestSupport::TmpfsMount disk(folder, 64);
    ASSERT_TRUE(disk.mounted()) << disk.error.toStdString();
    QString error;
    const QString path = folder + "/studio.plist";
    ASSERT_TRUE(TestSupport::writeFile(path, kOld));
    EXPECT_EQ(WholeFile::diskRefusal(folder, 4096), 0);
    ASSERT_TRUE(TestSupport::fillDisk(folder));
    // What a program that keeps no errno is told of the disk.
    EXPECT_EQ(WholeFile::diskRefusal(folder, 4096), ENOSPC);
    EXPECT_FALSE(WholeFile::writeFile(path, newBytes(300 * 1024), &error));
    EXPECT_TRUE(WholeFile::isNoSpace(WholeFile::threadError())) << error.toStdString();
    EXPECT_EQ(TestSupport::readFile(path), kOld);
    QStringList others = othersIn(folder, "studio.plist");
    others.removeAll("filler");
    EXPECT_TRUE(others.isEmpty()) << others.join(' ').toStdString();
}

TEST(WholeFileOnFullDisk, RealFullTmpfsLeavesTheOldFile)
{
    QTemporaryDir dir;
    TestSupport::passInMountNamespace("WholeFileOnFullDisk.ChildOnTmpfs",
                                      {{"ORVO_TMPFS_CHILD", dir.path()}});
}

} // namespace
