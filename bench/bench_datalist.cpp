// Times the data list on generated albums of 10,000 and 100,000 items with 30 keys each: open,
// a walk by ID over every item, a sort by File and a save; the open against python's plistlib
// loading the same file and xmllint streaming over it, the save against plistlib saving what
// it loaded the way ours saves.
// Usage: bench_datalist [--dir FOLDER] [ITEMS...]   (--dir keeps the generated files there)

#include "BenchSupport.h"
#include "PlistlibPeer.h"
#include "platform/PropertyList.h"
#include "store/DataListHandle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

// The positions matter: valueFor chooses by index, so 1 must stay File, 3 CaptureDate, 7 Longitude
// and so on. Moving a name means moving its case too.
const char *const kKeys[] = {
    "ID",         "File",        "DataType",     "CaptureDate", "Description", "Keywords",
    "Star",       "Longitude",   "Latitude",     "Elevation",   "Heading",     "RawFile",
    "VideoFile",  "StereoFile",  "FileSize",     "FileDate",    "Width",       "Height",
    "CameraMake", "CameraModel", "ExposureTime", "FNumber",     "ISOSpeed",    "FocalLength",
    "Flash",      "Orientation", "LensModel",    "Software",    "Artist",      "Copyright",
};

// Depends on nothing but the key and the item number, so every run generates the same album.
QString valueFor(int key, int i)
{
    switch (key) {
    case 1:
        // Scatters the names so that the sort by File has work to do: item 1 gives IMG_0007919 and
        // item 127 gives 1005713 - 1000003, IMG_0005710. As 1000003 is prime, names do not repeat
        // below that many items. The product fits a 32-bit int up to item 271,181.
        return QStringLiteral("IMG_%1.JPG").arg((i * 7919) % 1000003, 7, 10, QLatin1Char('0'));
    case 2:
        return i % 10 == 0 ? QStringLiteral("Video") : QString();
    case 3:
        // Days stop at 28, so every date exists in every month. Item 13 gives 2013-02-14 13:13:49,
        // the seconds being 169 % 60.
        return QStringLiteral("20%1-%2-%3 %4:%5:%6")
            .arg(10 + i % 10)
            .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
            .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
            .arg(i % 24, 2, 10, QLatin1Char('0'))
            .arg(i % 60, 2, 10, QLatin1Char('0'))
            .arg((i * 13) % 60, 2, 10, QLatin1Char('0'));
    case 4:
        // The ampersand, angle brackets and non-ASCII letters make escaping and UTF-8 part of what
        // opening and saving cost.
        return QStringLiteral("Walk along the harbour & the old town <%1>, with friends; "
                              "\"a long note\" written at the caf\u00e9 by the river, "
                              "\u65e5\u672c\u8a9e \u0437\u0430\u043c\u0435\u0442\u043a\u0430 "
                              "and a few more words to make it longer than the rest.")
            .arg(i);
    case 5:
        return QStringLiteral("harbour;town;friends;summer;%1;").arg(i % 50);
    case 7:
        // A step of 1e-5 still shows in six decimals, so neighbouring items get different
        // coordinates.
        return QString::number(13.404954 + i * 1e-5, 'f', 6);
    case 8:
        return QString::number(52.520008 - i * 1e-5, 'f', 6);
    default:
        return QStringLiteral("%1 value %2").arg(QLatin1String(kKeys[key])).arg(i % 997);
    }
}

// Builds the album through the list's own calls. Each item is added before its values are set,
// because they are addressed by the index i it has just taken.
bool generate(const QString &path, int items)
{
    DataListHandle list;
    list.setHeadToValue(QStringLiteral("Format"),
                        QStringLiteral("com.velnortech.orvo.studio.datalist"));
    list.setHeadToValue(QStringLiteral("Version"), QStringLiteral("1.1"));
    list.setHeadToValue(QStringLiteral("Title"), QStringLiteral("Benchmark album"));
    for (int i = 0; i < items; ++i) {
        if (!list.addItem())
            return false;
        // Starts at 1 to leave out ID, which is not set here although walkByID looks items up by
        // the IDs 1 to items.
        for (int key = 1; key < int(std::size(kKeys)); ++key)
            list.setItemToValueByIndex(QString::fromLatin1(kKeys[key]), valueFor(key, i), i);
    }
    return list.saveToFile(path);
}

// Reads File of every item through its ID, counting from 1 where the setters count indexes from 0.
// Summing the lengths gives the reads a visible result, so they cannot be optimised away, and a
// sum of zero turns the measure into a failure.
Bench::Measure walkByID(const DataListHandle &list, int items, int passes = 1)
{
    qsizetype checksum = 0;
    const QString file = QStringLiteral("File");
    Bench::Measure m = Bench::timed([&] {
        for (int pass = 0; pass < passes; ++pass)
            for (int id = 1; id <= items; ++id)
                checksum += list.getItemByID(file, id).size();
    });
    return checksum > 0 ? m : Bench::failed(QStringLiteral("the walk read nothing"));
}

// Keeps an opened list alive after run returns, for the comparison of sizes at the end of main.
// After a failed generate the pointer is null, which main tests.
struct Result
{
    int items = 0;
    std::unique_ptr<DataListHandle> list;
};

Result run(const QDir &dir, int items)
{
    // 10000 becomes "10k" and 2500 stays "2500"; the tag goes into file names and figure names
    // alike.
    const QString tag =
        items % 1000 == 0 ? QStringLiteral("%1k").arg(items / 1000) : QString::number(items);
    const QString path = dir.filePath(QStringLiteral("studio-%1.plist").arg(tag));
    if (!generate(path, items)) {
        Bench::fail(QStringLiteral("could not write %1").arg(path));
        return {};
    }
    std::printf("# %d items, %.1f MB\n", items, double(QFileInfo(path).size()) / 1e6);
    std::fflush(stdout);

    const auto plistlib = Bench::plistlibPeer();
    // Lets a failed measure through unchanged and fails one whose amount is not the item count, so
    // the peer cannot look fast by handling fewer items.
    const auto counted = [&](Bench::Measure m, const char *what) {
        return !m.ok() || m.amount == items ? m
                                            : Bench::failed(QStringLiteral("plistlib %1 %2 items")
                                                                .arg(QLatin1String(what))
                                                                .arg(m.amount));
    };
    auto owner = std::make_unique<DataListHandle>();
    const Bench::Rounds open = Bench::alternate(
        [&] {
            // Replacing the handle before the clock starts keeps freeing the previous list out of
            // the time. The list of the last round stays in owner for the walk and the save.
            owner = std::make_unique<DataListHandle>();
            const Bench::Measure m = Bench::timedIf([&] { return owner->openFromFile(path); },
                                                    QStringLiteral("the list did not open"));
            return !m.ok() || owner->getItemCount() == items
                       ? m
                       : Bench::failed(
                             QStringLiteral("open read %1 items").arg(owner->getItemCount()));
        },
        {[&] {
             return counted(plistlib->call({QStringLiteral("load"), path}), "loaded");
         },
         [&] {
             return Bench::run({QStringLiteral("xmllint"), QStringLiteral("--stream"),
                                QStringLiteral("--noout"), path});
         }});
    Bench::printFigure(QStringLiteral("datalist_open_%1_vs_plistlib").arg(tag), open, 0.15,
                       {.note = QStringLiteral("peer: plistlib load")});
    // Same rounds as the figure above, against the second peer; .peer counts from 0.
    Bench::printFigure(QStringLiteral("datalist_open_%1_vs_xmllint").arg(tag), open, 1.0,
                       {.note = QStringLiteral("peer: xmllint --stream --noout"), .peer = 1});
    // Bound only after the open rounds, since each of them destroys the object owner pointed to
    // before.
    DataListHandle &list = *owner;

    Bench::printValue(QStringLiteral("datalist_walk_by_id_%1").arg(tag),
                      Bench::repeat([&] { return walkByID(list, items); }));

    const QString saved = dir.filePath(QStringLiteral("saved-%1.plist").arg(tag));
    const QString dumped = dir.filePath(QStringLiteral("dumped-%1.plist").arg(tag));
    Bench::Rounds save = Bench::alternate(
        [&] {
            return Bench::timedIf([&] { return list.saveToFile(saved); },
                                  QStringLiteral("could not save %1").arg(saved));
        },
        [&] {
            // The peer saves what its earlier load calls read, so the open rounds must come first.
            return counted(plistlib->call({QStringLiteral("save"), dumped}), "saved");
        });
    // Untimed check that both saved files load alike, made before the figure is printed so that a
    // difference counts against it.
    const Bench::Measure same = plistlib->call({QStringLiteral("same"), saved, dumped});
    save.check(same.ok() && same.amount == 1, QStringLiteral("the saved lists load differently"));
    Bench::printFigure(QStringLiteral("datalist_save_%1_vs_plistlib").arg(tag), save, 0.15,
                       {.note = QStringLiteral("peer: plistlib dump, flushed and renamed")});

    // Each sort starts from the list as opened, not from one sorted already.
    Bench::printValue(QStringLiteral("datalist_sort_by_file_%1").arg(tag), Bench::repeat([&] {
                          DataListHandle unsorted;
                          if (!unsorted.openFromFile(path))
                              return Bench::failed(QStringLiteral("the list did not open"));
                          // Only the sort is timed, not the opening. It works on a local list, so
                          // the one returned to main keeps its order.
                          return Bench::timed([&] {
                              unsorted.sortItemsByKeyAscending(QStringLiteral("File"), true);
                          });
                      }));
    return {items, std::move(owner)};
}

} // namespace

// One dictionary of 100,000 keys, read with its keys in random order against the same keys
// in order: the order must not change the cost beyond sorting once.
void shuffledKeys()
{
    // Hides the array of the same name within this function.
    constexpr int kKeys = 100000;
    std::vector<int> order(kKeys);
    for (int i = 0; i < kKeys; ++i)
        order[size_t(i)] = i;
    // Captures order by reference, so the same call writes the keys in sequence now and shuffled
    // after std::shuffle.
    const auto document = [&order] {
        QByteArray xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
        for (const int i : order)
            xml += "<key>key" + QByteArray::number(i) + "</key><string>value</string>";
        return xml + "</dict></plist>\n";
    };
    const QByteArray inOrder = document();
    // The fixed seed repeats the same shuffle from run to run.
    std::shuffle(order.begin(), order.end(), std::mt19937(20));
    const QByteArray shuffled = document();
    // The returned lambda refers to the caller's bytes without copying them, so it must be given a
    // named array that outlives the rounds, never a temporary.
    const auto parse = [](const QByteArray &bytes) {
        return [&bytes] {
            return Bench::timedIf([&] { return bool(PropertyList::parse(bytes)); },
                                  QStringLiteral("the dictionary did not parse"));
        };
    };
    Bench::printFigure(QStringLiteral("plist_shuffled_keys_100k"),
                       Bench::alternate(parse(shuffled), parse(inOrder)), 2.0,
                       {.note = QStringLiteral("peer: the same keys in order")});
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    QString keep;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // The folder is consumed here by ++i; every other argument is taken as an item count.
        if (arg == QLatin1String("--dir") && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
        else
            sizes.append(arg.toInt());
    }
    if (sizes.isEmpty())
        sizes = {10000, 100000};

    // Removed with its contents when main ends, so files remain only in a folder given with --dir.
    QTemporaryDir scratch;
    const QDir dir(keep.isEmpty() ? scratch.path() : keep);
    if (!keep.isEmpty())
        QDir().mkpath(keep);
    std::vector<Result> results;
    for (int items : sizes)
        results.push_back(run(dir, items));

    // Walking by ID must grow linearly: the walk of the largest list against as many walks
    // of the smallest as make the same number of reads, taken in turns. (One small walk
    // timed and multiplied would multiply its noise too.)
    if (results.size() >= 2 && results.front().list && results.back().list) {
        // Results stand in the order of the arguments, so sizes are expected from smallest to
        // largest.
        const Result &small = results.front();
        const Result &large = results.back();
        // With the default sizes this is 100000 / 10000 = 10 walks of the small list.
        const int passes = std::max(1, large.items / small.items);
        Bench::printFigure(
            QStringLiteral("datalist_walk_by_id_linear_%1_vs_%2").arg(large.items).arg(small.items),
            Bench::alternate([&] { return walkByID(*large.list, large.items); },
                             [&] {
                                 // Scaled by the reads left over where the sizes do not divide.
                                 Bench::Measure m = walkByID(*small.list, small.items, passes);
                                 // For 25,000 against 10,000 items there are 2 passes and 20,000
                                 // reads, so the time is multiplied by 1.25. Where the sizes
                                 // divide evenly the factor is 1.
                                 m.seconds *= double(large.items) / (double(small.items) * passes);
                                 return m;
                             }),
            1.5,
            {.note = QStringLiteral("peer: %1 walks of the small list").arg(passes)});
    }
    shuffledKeys();
    return Bench::exitStatus();
}
