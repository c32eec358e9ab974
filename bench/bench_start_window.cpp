// The start window's list of ten recent albums of 10,000 items each: what our head-only
// reading costs, in rounds taken in turns with loading each album's whole data list.
#include "BenchSupport.h"
#include "app/document/OVSStartWindow.h"
#include "app/package/AlbumPackage.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Times two ways of learning how many items each album in a list holds:
// OVSStartWindow::recordForAlbum against parsing the full property list and counting its Items
// array. main first has makeAlbum put the albums on disk, outside the timed part, then hands both
// readers to Bench::alternate. Each reader leaves its total in a variable that main checks
// afterwards, so a reader that skipped its work cannot pass as a fast one.
constexpr int kAlbums = 10;
constexpr int kItems = 10000;

QString makeAlbum(const QString &folder, int number)
{
    const QString package = folder + QStringLiteral("/Album%1.album").arg(number);
    const QString list = package + QLatin1Char('/') + QLatin1String(AlbumPackage::kStudioPlist);
    // An album left by an earlier run is used as it stands. After a change to kItems or to the
    // fields below, delete the old folder, or the new values never reach the disk.
    if (QFileInfo::exists(list))
        return package;
    // The parent folder is taken from the list's full path, so any subfolder within kStudioPlist
    // is created too.
    QDir().mkpath(QFileInfo(list).absolutePath());
    PlistDict head;
    head.setString(QStringLiteral("Title"), QStringLiteral("Album %1").arg(number));
    head.setString(QStringLiteral("CoverFile"), QString());
    PlistArray items;
    items.reserve(kItems);
    for (int id = 1; id <= kItems; ++id) {
        PlistDict item;
        const QString n = QString::number(id);
        item.setString(QStringLiteral("ID"), n);
        item.setString(QStringLiteral("File"), QStringLiteral("IMG_%1.jpg").arg(n));
        item.setString(QStringLiteral("CaptureDate"), QStringLiteral("2024-06-01 12:00:00"));
        item.setString(QStringLiteral("Description"), QStringLiteral("A walk along the shore"));
        item.setString(QStringLiteral("Keywords"), QStringLiteral("sea;walk;summer;"));
        item.setString(QStringLiteral("Longitude"), QStringLiteral("13.404954"));
        item.setString(QStringLiteral("Latitude"), QStringLiteral("52.520008"));
        item.setString(QStringLiteral("Elevation"), QStringLiteral("34.0"));
        item.setString(QStringLiteral("Star"), QStringLiteral("3"));
        item.setString(QStringLiteral("Model"), QStringLiteral("Canon EOS 40D"));
        item.setString(QStringLiteral("ExposureTime"), QStringLiteral("1/200"));
        item.setString(QStringLiteral("FNumber"), QStringLiteral("8.0"));
        items.append(PlistValue(item));
    }
    PlistDict root;
    root.insert(QStringLiteral("Head"), PlistValue(head));
    root.insert(QStringLiteral("Items"), PlistValue(items));
    PropertyList::writeFile(list, root);
    return package;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // The folder has a fixed name and is not removed at the end, which lets the next run skip
    // building the albums.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                           QStringLiteral("/orvo-bench-start-window");
    QStringList albums;
    for (int number = 1; number <= kAlbums; ++number)
        albums.append(makeAlbum(folder, number));

    int counted = 0;
    const auto ours = [&] {
        // Reset at the start of each round, so the total is that of the last round and not a sum
        // over all of them.
        counted = 0;
        for (const QString &album : albums)
            counted += OVSStartWindow::recordForAlbum(album).itemCount;
    };
    int loaded = 0;
    const auto whole = [&] {
        loaded = 0;
        for (const QString &album : albums) {
            const auto root = PropertyList::readFile(album + QLatin1Char('/') +
                                                     QLatin1String(AlbumPackage::kStudioPlist));
            // A list that cannot be read, or has no Items array, adds 0 here and so surfaces in
            // the check after the rounds.
            if (root && root->isDict())
                if (const PlistValue *items = root->dict()->find(QStringLiteral("Items")))
                    loaded += int(items->array() ? items->array()->size() : 0);
        }
    };
    Bench::Rounds rounds =
        Bench::alternate([&] { return Bench::timed(ours); }, [&] { return Bench::timed(whole); });
    // Both readers must reach 10 x 10,000 = 100,000 items; one missing album would leave 90,000.
    rounds.check(counted == kAlbums * kItems && loaded == kAlbums * kItems,
                 QStringLiteral("item counts differ: %1 and %2").arg(counted).arg(loaded));
    Bench::printFigure(QStringLiteral("start_window_ten_albums_vs_whole_lists"), rounds, 0.5,
                       {.note = QStringLiteral("peer: each whole list read")});
    Bench::printFigure(QStringLiteral("start_window_ten_albums"), rounds, QStringLiteral("0.25"));
    return Bench::exitStatus();
}
