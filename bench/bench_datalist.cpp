// Times the data list on generated albums of 10,000 and 100,000 items with 30 keys each: open,
// a walk by ID over every item, a sort by File and a save, against python's plistlib loading
// and dumping the same file and xmllint streaming over it.
// Usage: bench_datalist [--dir FOLDER] [ITEMS...]   (--dir keeps the generated files there)

#include "platform/PropertyList.h"
#include "store/DataListHandle.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

const char *const kKeys[] = {
    "ID",         "File",        "DataType",     "CaptureDate", "Description", "Keywords",
    "Star",       "Longitude",   "Latitude",     "Elevation",   "Heading",     "RawFile",
    "VideoFile",  "StereoFile",  "FileSize",     "FileDate",    "Width",       "Height",
    "CameraMake", "CameraModel", "ExposureTime", "FNumber",     "ISOSpeed",    "FocalLength",
    "Flash",      "Orientation", "LensModel",    "Software",    "Artist",      "Copyright",
};

QString valueFor(int key, int i)
{
    switch (key) {
    case 1:
        return QStringLiteral("IMG_%1.JPG").arg((i * 7919) % 1000003, 7, 10, QLatin1Char('0'));
    case 2:
        return i % 10 == 0 ? QStringLiteral("Video") : QString();
    case 3:
        return QStringLiteral("20%1-%2-%3 %4:%5:%6")
            .arg(10 + i % 10)
            .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
            .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
            .arg(i % 24, 2, 10, QLatin1Char('0'))
            .arg(i % 60, 2, 10, QLatin1Char('0'))
            .arg((i * 13) % 60, 2, 10, QLatin1Char('0'));
    case 4:
        return QStringLiteral("Walk along the harbour & the old town <%1>, with friends; "
                              "\"a long note\" written at the caf\u00e9 by the river, "
                              "\u65e5\u672c\u8a9e \u0437\u0430\u043c\u0435\u0442\u043a\u0430 "
                              "and a few more words to make it longer than the rest.")
            .arg(i);
    case 5:
        return QStringLiteral("harbour;town;friends;summer;%1;").arg(i % 50);
    case 7:
        return QString::number(13.404954 + i * 1e-5, 'f', 6);
    case 8:
        return QString::number(52.520008 - i * 1e-5, 'f', 6);
    default:
        return QStringLiteral("%1 value %2").arg(QLatin1String(kKeys[key])).arg(i % 997);
    }
}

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
        for (int key = 1; key < int(std::size(kKeys)); ++key)
            list.setItemToValueByIndex(QString::fromLatin1(kKeys[key]), valueFor(key, i), i);
    }
    return list.saveToFile(path);
}

// A run of ours that failed: the program then exits 1, so that the failure is not missed
// among the figures.
bool ourRunFailed = false;

void failed(const QString &what)
{
    ourRunFailed = true;
    std::fflush(stdout);
    std::fprintf(stderr, "bench_datalist: FAILED: %s\n", qPrintable(what));
}

// The fastest of a few runs: the figure is what the code costs, not what the machine was
// doing meanwhile.
double bestOf(int runs, const std::function<void()> &work)
{
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

// Runs plistlib inside python so that interpreter start-up is not counted.
bool plistlibTimes(const QString &path, const QString &scratch, double *load, double *dump)
{
    static const char *script = R"PY(
import plistlib, sys, time
src, dst = sys.argv[1], sys.argv[2]
best_load = best_dump = 1e300
for _ in range(2):
    with open(src, "rb") as f:
        t = time.perf_counter(); value = plistlib.load(f); best_load = min(best_load, time.perf_counter() - t)
    with open(dst, "wb") as f:
        t = time.perf_counter(); plistlib.dump(value, f); best_dump = min(best_dump, time.perf_counter() - t)
print(best_load, best_dump)
)PY";
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"), QString::fromLatin1(script), path, scratch});
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return false;
    const QStringList parts =
        QString::fromLatin1(process.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    if (parts.size() != 2)
        return false;
    *load = parts.at(0).toDouble();
    *dump = parts.at(1).toDouble();
    return true;
}

double xmllintTime(const QString &path)
{
    return bestOf(3, [&] {
        QProcess process;
        process.start(QStringLiteral("xmllint"),
                      {QStringLiteral("--stream"), QStringLiteral("--noout"), path});
        process.waitForFinished(-1);
    });
}

void figure(const QString &name, double ours, double peer, double target)
{
    if (peer > 0) {
        std::printf("figure %s ours=%.4f peer=%.4f ratio=%.3f target=%g\n", qPrintable(name), ours,
                    peer, ours / peer, target);
    } else {
        std::printf("figure %s ours=%.4f\n", qPrintable(name), ours);
    }
    std::fflush(stdout);
}

struct Result
{
    int items;
    double walk;
};

Result run(const QDir &dir, int items)
{
    const QString tag =
        items % 1000 == 0 ? QStringLiteral("%1k").arg(items / 1000) : QString::number(items);
    const QString path = dir.filePath(QStringLiteral("studio-%1.plist").arg(tag));
    if (!generate(path, items)) {
        failed(QStringLiteral("could not write %1").arg(path));
        return {items, 0};
    }
    std::printf("# %d items, %.1f MB\n", items, double(QFileInfo(path).size()) / 1e6);

    // Each open fills a fresh list, as a document does; freeing the last one is not counted.
    double open = 1e300;
    auto owner = std::make_unique<DataListHandle>();
    for (int r = 0; r < 3; ++r) {
        owner = std::make_unique<DataListHandle>();
        open = std::min(open, bestOf(1, [&] { owner->openFromFile(path); }));
    }
    DataListHandle &list = *owner;
    if (list.getItemCount() != items)
        failed(QStringLiteral("open read %1 items").arg(list.getItemCount()));

    qsizetype checksum = 0;
    const QString file = QStringLiteral("File");
    const double walk = bestOf(3, [&] {
        for (int id = 1; id <= items; ++id)
            checksum += list.getItemByID(file, id).size();
    });
    if (checksum == 0)
        failed(QStringLiteral("walk read nothing"));

    const double sort = bestOf(1, [&] { list.sortItemsByKeyAscending(file, true); });
    const QString saved = dir.filePath(QStringLiteral("saved-%1.plist").arg(tag));
    bool savedWell = true;
    const double save = bestOf(3, [&] { savedWell = list.saveToFile(saved) && savedWell; });
    if (!savedWell)
        failed(QStringLiteral("could not save %1").arg(saved));

    double load = 0, dump = 0;
    if (!plistlibTimes(path, dir.filePath(QStringLiteral("dumped.plist")), &load, &dump))
        std::fprintf(stderr, "plistlib run failed\n");
    const double lint = xmllintTime(path);

    figure(QStringLiteral("datalist_open_%1_vs_plistlib").arg(tag), open, load, 0.15);
    figure(QStringLiteral("datalist_open_%1_vs_xmllint").arg(tag), open, lint, 1.0);
    figure(QStringLiteral("datalist_save_%1_vs_plistlib").arg(tag), save, dump, 0.15);
    figure(QStringLiteral("datalist_walk_by_id_%1").arg(tag), walk, 0, 0);
    figure(QStringLiteral("datalist_sort_by_file_%1").arg(tag), sort, 0, 0);
    return {items, walk};
}

} // namespace

// One dictionary of 100,000 keys, read with its keys in random order against the same keys
// in order: the order must not change the cost beyond sorting once.
void shuffledKeys()
{
    constexpr int kKeys = 100000;
    std::vector<int> order(kKeys);
    for (int i = 0; i < kKeys; ++i)
        order[size_t(i)] = i;
    const auto document = [&order] {
        QByteArray xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
        for (const int i : order)
            xml += "<key>key" + QByteArray::number(i) + "</key><string>value</string>";
        return xml + "</dict></plist>\n";
    };
    const QByteArray inOrder = document();
    std::shuffle(order.begin(), order.end(), std::mt19937(20));
    const QByteArray shuffled = document();
    const auto parseTime = [](const QByteArray &bytes) {
        return bestOf(3, [&bytes] {
            if (!PropertyList::parse(bytes))
                std::abort();
        });
    };
    figure(QStringLiteral("plist_shuffled_keys_100k"), parseTime(shuffled), parseTime(inOrder),
           2.0);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    QString keep;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--dir") && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
        else
            sizes.append(arg.toInt());
    }
    if (sizes.isEmpty())
        sizes = {10000, 100000};

    QTemporaryDir scratch;
    const QDir dir(keep.isEmpty() ? scratch.path() : keep);
    if (!keep.isEmpty())
        QDir().mkpath(keep);
    QList<Result> results;
    for (int items : sizes)
        results.append(run(dir, items));

    // Walking by ID must grow linearly: time per item at the largest size against the smallest.
    if (results.size() >= 2 && results.first().walk > 0) {
        const Result &small = results.first();
        const Result &large = results.last();
        const double scaled = small.walk * double(large.items) / double(small.items);
        figure(
            QStringLiteral("datalist_walk_by_id_linear_%1_vs_%2").arg(large.items).arg(small.items),
            large.walk, scaled, 1.5);
    }
    shuffledKeys();
    return ourRunFailed ? 1 : 0;
}
