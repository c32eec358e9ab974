// The global search over a tree of album packages, warm cache: a text found in two albums, a
// capture-day range and a distance, each in rounds taken in turns with grep looking for the
// rare text in the same lists (it reads nearly all of every list: the read floor) and python3
// plistlib loading them and filtering by the same rules (also a check of our results), both
// as many at once as our search's threads, each on a share of the tree's folders. Then the
// main thread's longest stall while the search window runs a search.
//     bench_global_search [ALBUMS [ITEMS]]     (200 albums of 1,000 items by default)
#include "BenchSupport.h"
#include "app/document/OVSDocumentController.h"
#include "app/widgets/OVSSearchField.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "views/search/DataSourceListDomain.h"
#include "views/search/GlobalSearchJob.h"
#include "views/search/GlobalSearchWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// The word goes into the rare albums' keywords and is also the text query and grep's pattern.
// makeTree spells it out again in its text files, so a change here has to be made there too.
const QString kRare = QStringLiteral("kilimanjaro");

// Everything written follows from the number, the item count and the rare flag, with nothing
// random, so the same arguments give the same list in any run.
QString makeAlbum(const QString &folder, int number, int items, bool rareAlbum)
{
    const QString package =
        folder + QStringLiteral("/Album %1.album").arg(number, 4, 10, QLatin1Char('0'));
    const QString list = package + QStringLiteral("/studio.data/studio.plist");
    // A list left by an earlier run is kept as it is, which saves building the tree again. After a
    // change to the values written below, the old tree must be deleted by hand, or the search
    // still reads the old lists.
    if (QFileInfo::exists(list))
        return package;
    QDir().mkpath(QFileInfo(list).absolutePath());
    PlistDict head;
    head.setString(QStringLiteral("Title"), QStringLiteral("Journey %1").arg(number));
    head.setString(QStringLiteral("Description"),
                   QStringLiteral("Photos of journey %1").arg(number));
    head.setString(QStringLiteral("CoverFile"), QStringLiteral("IMG_1.jpg"));
    PlistArray array;
    array.reserve(items);
    for (int id = 1; id <= items; ++id) {
        PlistDict item;
        // The remainder keeps the day within 1 to 28, valid in any month. Album 3, item 50: (21 +
        // 50) % 28 + 1 = 16, year 2000 + (3 + 0) % 20 = 2003, month 50 % 12 + 1 = 3, so the date
        // is 2003-03-16 12:50:00.
        const int day = (number * 7 + id) % 28 + 1;
        const int year = 2000 + (number + id / 100) % 20;
        item.setString(QStringLiteral("ID"), QString::number(id));
        item.setString(QStringLiteral("File"), QStringLiteral("IMG_%1.jpg").arg(id));
        item.setString(QStringLiteral("CaptureDate"),
                       QStringLiteral("%1-%2-%3 12:%4:00")
                           .arg(year)
                           .arg((id % 12) + 1, 2, 10, QLatin1Char('0'))
                           .arg(day, 2, 10, QLatin1Char('0'))
                           .arg(id % 60, 2, 10, QLatin1Char('0')));
        // The accented letter puts text beyond ASCII into the lists, so the readers have to deal
        // with more than single-byte characters.
        item.setString(QStringLiteral("Description"),
                       QStringLiteral("Caf\u00e9 by the shore, walk number %1").arg(id));
        // In a rare album of 1,000 items this marks 20 photos; with fewer than 50 items it marks
        // none, and the text search finds nothing.
        const bool rare = rareAlbum && id % 50 == 0;
        item.setString(QStringLiteral("Keywords"), rare ? QStringLiteral("sea;%1;").arg(kRare)
                                                        : QStringLiteral("sea;walk;summer;"));
        // One item in ten has no coordinates, so the distance search also meets photos it cannot
        // place. Album 3, item 51: longitude -170 + 162 + 0.051 = -7.949, latitude -70 + 90 +
        // 0.0357 = 20.0357. The small addends keep items of one album from sharing whole degrees;
        // longitude stays within 180 up to 11,000 items.
        if (id % 10 != 0) {
            item.setString(QStringLiteral("Longitude"),
                           QString::number(-170 + (number * 37 + id) % 340 + id * 0.001, 'f', 6));
            item.setString(QStringLiteral("Latitude"),
                           QString::number(-70 + (number * 13 + id) % 140 + id * 0.0007, 'f', 6));
        }
        item.setString(QStringLiteral("Elevation"), QStringLiteral("34.0"));
        item.setString(QStringLiteral("Star"), QString::number(id % 6));
        item.setString(QStringLiteral("Model"), QStringLiteral("Canon EOS 40D"));
        item.setString(QStringLiteral("ExposureTime"), QStringLiteral("1/200"));
        item.setString(QStringLiteral("FNumber"), QStringLiteral("8.0"));
        item.setString(QStringLiteral("ISOSpeed"), QStringLiteral("200"));
        item.setString(QStringLiteral("FocalLength"), QStringLiteral("35.0"));
        item.setString(QStringLiteral("Width"), QStringLiteral("3888"));
        item.setString(QStringLiteral("Height"), QStringLiteral("2592"));
        array.append(PlistValue(std::move(item)));
    }
    PlistDict root;
    root.insert(QStringLiteral("Head"), PlistValue(head));
    root.insert(QStringLiteral("Items"), PlistValue(std::move(array)));
    PropertyList::writeFile(list, root);
    return package;
}

// Albums spread over nested folders, with decoys the walk must not enter or count.
QString makeTree(int albums, int items)
{
    // The name carries both counts, so trees of different sizes lie side by side and none is taken
    // for another. The tree is left in place at the end for the next run.
    const QString root = QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                         QStringLiteral("/orvo-bench-global-search-%1x%2").arg(albums).arg(items);
    for (int number = 0; number < albums; ++number) {
        // 10 and 7 have no common factor, so the albums spread over 70 folders before a pair
        // repeats: album 13 goes to Year 3/Trip 6, and album 73 is the first to join album 3.
        const QString folder =
            root + QStringLiteral("/Year %1/Trip %2").arg(number % 10).arg(number % 7);
        // With 200 albums the rare ones are 3 and 197, in different Year folders and so in
        // different shares. With 6 albums both conditions name the same one.
        makeAlbum(folder, number, items, number == 3 || number == albums - 3);
    }
    // The decoys are a hidden folder at the top, an application bundle and a hidden folder inside
    // a Year folder. They hold the rare word, so a walk that entered one would show up as an extra
    // record in the text search.
    for (const char *decoy : {"/.cache/thumbs", "/Tool.app/Contents", "/Year 0/.hidden"}) {
        const QString folder = root + QLatin1String(decoy);
        if (!QFileInfo::exists(folder))
            makeAlbum(folder, 3, std::min(items, 100), true);
    }
    // These folders give the walk something to pass through without an album. The text names both
    // the list file and the rare word, but grep's include pattern skips notes.txt.
    for (int i = 0; i < 50; ++i) {
        const QString folder = root + QStringLiteral("/Documents/Folder %1/sub").arg(i);
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/notes.txt"));
        if (file.open(QIODevice::WriteOnly))
            file.write("studio.plist kilimanjaro\n");
    }
    return root;
}

// The reference script gets this object as an argument, so the keys and value types here are its
// input format. Filters that are off are sent too.
QJsonObject queryJson(const GlobalSearchQuery &q)
{
    return {{"text", q.text},
            {"albumTitle", q.albumTitle},
            {"albumDescription", q.albumDescription},
            {"keywords", q.keywords},
            {"notes", q.notes},
            {"fileName", q.fileName},
            {"dateFilter", q.dateFilter},
            {"locationFilter", q.locationFilter},
            {"beginDay", q.beginDay},
            {"endDay", q.endDay},
            {"longitude", q.longitude},
            {"latitude", q.latitude},
            {"radius", q.radius}};
}

// The keys and value types must match what the reference script prints, as the two sides are
// compared as text. The order inside matched counts too, since only the records are sorted later.
QString resultsText(const QList<GlobalSearchRecord> &records)
{
    QJsonArray array;
    for (const GlobalSearchRecord &r : records) {
        QJsonArray matched;
        for (int id : r.matched)
            matched.append(id);
        QJsonObject geotagged;
        for (auto it = r.geotagged.cbegin(); it != r.geotagged.cend(); ++it)
            geotagged.insert(it.key(), it.value());
        array.append(QJsonObject{{"location", r.location},
                                 {"title", r.title},
                                 {"photo", r.photo},
                                 {"matched", matched},
                                 {"geotagged", geotagged}});
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// The tree's folders the walk enters, each a share of the peers' work.
QStringList shares(const QString &root)
{
    QStringList folders;
    // Without QDir::Hidden the listing already leaves out .cache, so only Tool.app needs the test.
    // The default tree gives 11 shares: Documents and Year 0 to Year 9.
    for (const QString &name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (!name.endsWith(QLatin1String(".app")))
            folders.append(root + QLatin1Char('/') + name);
    return folders;
}

// The JSON records sorted by location, for comparing results found in shares.
QString sortedRecords(const QByteArray &json)
{
    // The input holds one JSON array per line: a single line from our side, one per share from the
    // peer. An empty line parses to no records. Parsing and writing both sides again evens out
    // spacing and key order, so only the content can differ.
    QList<QJsonValue> sorted;
    for (const QByteArray &line : json.split('\n'))
        for (const QJsonValue &record : QJsonDocument::fromJson(line).array())
            sorted.append(record);
    std::sort(sorted.begin(), sorted.end(), [](const QJsonValue &a, const QJsonValue &b) {
        return a[QStringLiteral("location")].toString() < b[QStringLiteral("location")].toString();
    });
    QJsonArray array;
    for (const QJsonValue &record : sorted)
        array.append(record);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Measures how late a 10 ms timer fires on this thread while the window searches: the timer can
// fire only when the thread is free to handle events, so a long gap between ticks is a stall.
Bench::Measure mainThreadStall(const QString &root, OVSDocumentController &controller)
{
    GlobalSearchWindow window(&controller);
    // The folder list and the filters must be set before the click below, which starts the search.
    window.dataSourceListDomain()->setListDomain({{true, root}});
    window.matrixSearchMode()->button(GlobalSearchWindow::SearchListedFolders)->setChecked(true);
    window.buttonForKeyWords()->setChecked(false);
    window.buttonForNotes()->setChecked(false);
    window.buttonForAlbumTitle()->setChecked(false);
    window.buttonLocationFilter()->setChecked(true);
    window.sliderRadius()->setValue(GlobalSearchWindow::kSliderMaximum);
    window.show();
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // The interval itself is taken off, so the 10,000,000 ns must change together with
        // setInterval. Ticks 10 ms apart count as 0, and a gap of 47 ms counts as 37 ms.
        worst = std::max(worst, now - last - 10'000'000);
        last = now;
    });
    // The clock starts before the click and last is 0, so the first gap also covers the work the
    // click does on this thread.
    clock.start();
    ticker.start();
    window.buttonSearchAndCancel()->click();
    window.waitForSearchEnd(600000);
    ticker.stop();
    std::printf("stall run: %d albums, %d photos matched\n", window.totalMatchedAlbums(),
                window.totalMatchedPhotos());
    Bench::Measure m;
    // The stall travels in the field meant for a run's duration, turned from nanoseconds to
    // seconds, so it can be repeated and printed like other measures.
    m.seconds = std::max<qint64>(worst, 0) / 1e9;
    return m;
}

} // namespace

int main(int argc, char *argv[])
{
    // Must come before QApplication, which picks its platform plugin when constructed. A platform
    // set by the caller is kept; unset or empty means offscreen, so no display is needed.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    // atoi gives 0 for text that is no number, which max raises to 1.
    const int albums = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const int items = argc > 2 ? std::max(1, atoi(argv[2])) : 1000;
    const QString root = makeTree(albums, items);
    const QByteArray reference = ORVO_BENCH_REFERENCE;

    GlobalSearchQuery text;
    text.text = kRare;
    text.keywords = true;
    // Item 808 of album 0 is one that falls in this range: year 2000 + 8, month 808 % 12 + 1 = 5,
    // day 808 % 28 + 1 = 25.
    GlobalSearchQuery dates;
    dates.dateFilter = true;
    dates.beginDay = QStringLiteral("2008-05-01");
    dates.endDay = QStringLiteral("2008-05-31");
    GlobalSearchQuery distance;
    distance.locationFilter = true;
    distance.longitude = 13.4;
    distance.latitude = 52.5;
    distance.radius = 500;
    struct Case
    {
        const char *name;
        GlobalSearchQuery query;
        // The rare word in all three cases: grep cannot filter by day or distance, so there it
        // only gives the time to read the lists, and its finds are not compared.
        QString grepText;
    };
    const Case cases[] = {
        {"text", text, kRare}, {"date", dates, kRare}, {"distance", distance, kRare}};

    const int threads = std::max(1, QThread::idealThreadCount());
    const QStringList folders = shares(root);
    const QString out = QDir::tempPath() + QStringLiteral("/orvo-bench-global-search-out");
    for (const Case &c : cases) {
        QList<GlobalSearchRecord> records;
        // The records are cleared before the clock starts, so rounds do not pile up and the last
        // one is left for the comparison. The append takes no lock, so the callback must not run
        // on two threads at once.
        const Bench::Side ours = [&] {
            records.clear();
            return Bench::timed([&] {
                GlobalSearchJob::searchFolders(
                    {root}, {}, GlobalSearchMatcher(c.query), threads, [] { return false; },
                    [&](GlobalSearchRecord r) { records.append(std::move(r)); });
            });
        };
        // With -l grep stops reading a list at its first match, which is why the word must be
        // rare: only in the rare albums does it stop early.
        QList<QStringList> greps;
        for (const QString &folder : folders)
            greps.append({QStringLiteral("grep"), QStringLiteral("-rliF"),
                          QStringLiteral("--include=studio.plist"), c.grepText, folder});
        // grep exits 1 in a share where it finds nothing: a search, not a failure.
        const Bench::Side grep = [&] {
            Bench::Measure m = Bench::runAll(greps, threads);
            // Only status 1 becomes a success, with the times and peak memory kept. Status 2,
            // grep's real error, still counts as a failure.
            if (m.status == 1)
                m = Bench::Measure{m.seconds, m.cpuSeconds, 0, m.peakKilobytes, 0, {}};
            return m;
        };
        // Each share's results in a file of its own, read after the clock stopped.
        const QString query = QString::fromUtf8(QJsonDocument(queryJson(c.query)).toJson());
        const Bench::Side plistlib = [&] {
            // Emptied before the clock starts, so no file of an earlier round or case is mixed
            // into the results read later.
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            std::atomic<int> next{0}, failed{0};
            const Bench::Measure m = Bench::timed([&] {
                std::vector<std::thread> pool;
                for (int t = 0; t < threads; ++t)
                    pool.emplace_back([&] {
                        // next++ hands out each share index once. With 8 threads and 11 shares,
                        // the first 8 indexes go out at once and the other 3 to whichever threads
                        // finish first.
                        for (int i = next++; i < folders.size(); i = next++)
                            if (!Bench::run(
                                     {QStringLiteral("/usr/bin/python3"),
                                      QString::fromUtf8(reference), query, folders.at(i)},
                                     out +
                                         QStringLiteral("/%1.json").arg(i, 3, 10, QLatin1Char('0')))
                                     .ok())
                                ++failed;
                    });
                // Joined inside the timed part, so the time runs until the slowest share is done,
                // and failed is final when it is read below.
                for (std::thread &thread : pool)
                    thread.join();
            });
            return failed == 0 ? m : Bench::failed(QStringLiteral("the reference search failed"));
        };
        // The order of the peers matters: plistlib is 0 and grep is 1, the number the second
        // figure below asks for.
        Bench::Rounds rounds = Bench::alternate(ours, {plistlib, grep});
        QByteArray python;
        // These are the files of the last plistlib round. Trimming and adding one newline gives
        // the one array per line that sortedRecords splits on.
        for (const QString &name : QDir(out).entryList(QDir::Files, QDir::Name)) {
            QFile file(out + QLatin1Char('/') + name);
            if (file.open(QIODevice::ReadOnly))
                python += file.readAll().trimmed() + '\n';
        }
        const bool same = sortedRecords(python) == sortedRecords(resultsText(records).toUtf8());
        rounds.check(same, QStringLiteral("our results differ from plistlib's"));
        // A record without matched photos adds its photo value instead. For the text search on the
        // default tree, the two rare albums with 20 photos each make 40.
        int photos = 0;
        for (const GlobalSearchRecord &r : records)
            photos += r.matched.isEmpty() ? r.photo : int(r.matched.size());
        const QString note =
            QStringLiteral("%1 albums, %2 photos matched; results %3 plistlib's")
                .arg(records.size())
                .arg(photos)
                .arg(same ? QStringLiteral("equal") : QStringLiteral("DIFFER FROM"));
        // The limit is our time over the peer's: 0.1 asks for a tenth of plistlib's time, so 2 s
        // against 20 s just meets it, while 2 allows twice grep's.
        Bench::printFigure(QStringLiteral("search_%1_vs_plistlib").arg(QLatin1String(c.name)),
                           rounds, 0.1, {.note = note, .threads = threads});
        Bench::printFigure(
            QStringLiteral("search_%1_vs_grep").arg(QLatin1String(c.name)), rounds, 2,
            {.note = QStringLiteral("peer: grep -rliF"), .threads = threads, .peer = 1});
    }
    QDir(out).removeRecursively();

    // Set before the controller exists, so that the settings used from here on come from a
    // temporary file and not from the user's own.
    UserDefaults::useFile(QDir::tempPath() + QStringLiteral("/orvo-bench-global-search.ini"));
    OVSDocumentController controller;
    // There is no peer here, so the limit is a fixed 0.05 s. Each repeat opens a new window on the
    // same controller, which must outlive them all.
    Bench::printFigure(QStringLiteral("search_main_thread_stall_max"),
                       Bench::repeat([&] { return mainThreadStall(root, controller); }),
                       QStringLiteral("0.05"), {.note = QStringLiteral("the longest of a search")});
    return Bench::exitStatus();
}
