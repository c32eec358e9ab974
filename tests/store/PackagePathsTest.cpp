// Whether a path stays inside its package once its links are followed, on a package with
// links inside, links out, a dangling link and a ".." behind a link.
#include "store/PackagePaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(PackagePaths, APathIsInsideOnlyWhereItsLinksLeadInside)
{
    struct Case
    {
        const char *what;
        const char *path; // relative to the package
        bool inside;      // resolvesInside
        // Not the opposite of inside: "gone/new.jpg" is false for both, as its folder is missing
        // but no link takes it out.
        bool leadsOut;
    };
    // For "out/../beside.jpg" the link must be followed before the "..": out leads to outside,
    // whose parent is root, giving root/beside.jpg. Cleaning the text first would give
    // Trip.album/beside.jpg, which looks inside.
    const Case cases[] = {
        {"a plain file", "studio.data/size_full/a.jpg", true, false},
        {"a file not there yet in a real folder", "studio.data/new.jpg", true, false},
        {"a file in a missing folder", "gone/new.jpg", false, false},
        {"a folder link inside", "in/a.jpg", true, false},
        {"a folder link out", "out/secret.jpg", false, true},
        {"a file link out", "secret.jpg", false, true},
        {"a dangling link", "dangling.jpg", false, true},
        {"\"..\" behind a link out", "out/../beside.jpg", false, true},
        {"\"..\" that stays inside", "studio.data/size_full/../size_full/a.jpg", true, false},
        {"the package itself", "", true, false},
    };
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString package = root.filePath(QStringLiteral("Trip.album"));
    const QString outside = root.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(package + QStringLiteral("/studio.data/size_full")));
    ASSERT_TRUE(QDir().mkpath(outside));
    // The files stay empty, as the test compares where paths lead and not what they hold.
    // beside.jpg is what "out/../beside.jpg" reaches on disk.
    for (const QString &file :
         {package + QStringLiteral("/studio.data/size_full/a.jpg"),
          outside + QStringLiteral("/secret.jpg"), root.filePath(QStringLiteral("beside.jpg"))}) {
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    // QFile::link takes the target first and the new link's name second.
    ASSERT_TRUE(QFile::link(package + QStringLiteral("/studio.data/size_full"),
                            package + QStringLiteral("/in")));
    ASSERT_TRUE(QFile::link(outside, package + QStringLiteral("/out")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret.jpg"),
                            package + QStringLiteral("/secret.jpg")));
    // nowhere is not created, and it would lie beside the package, so the dangling link counts as
    // leading out.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("nowhere")),
                            package + QStringLiteral("/dangling.jpg")));
    for (const Case &c : cases) {
        // An empty path stands for the package folder itself, passed without a closing slash.
        const QString path = *c.path ? package + '/' + QLatin1String(c.path) : package;
        EXPECT_EQ(PackagePaths::resolvesInside(path, package), c.inside) << c.what;
        EXPECT_EQ(PackagePaths::leadsOut(path, package), c.leadsOut) << c.what;
    }
}

} // namespace
