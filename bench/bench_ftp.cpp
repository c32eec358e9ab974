// Uploads and downloads 200 MB through FTPEngine to pyftpdlib and vsftpd on 127.0.0.1 and
// prints our times beside curl's against the same server in the same run, then the peak
// memory, which must not grow with the file size.
#include "BenchSupport.h"
#include "FtpTestServer.h"
#include "publish/ftp/FTPEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

constexpr qint64 fileSize = 200LL * 1024 * 1024;
constexpr int rounds = 7;
// Our throughput at least 0.9 of curl's: our time at most 1 / 0.9 of its time.
constexpr double target = 1.11;

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    quint32 state = 88172645u;
    for (char &c : block) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    for (qint64 left = size; left > 0; left -= block.size()) {
        if (file.write(block.constData(), qMin<qint64>(left, block.size())) < 0)
            return false;
    }
    return true;
}

// Seconds of one run; negative when it failed.
double timed(const std::function<bool()> &work)
{
    QElapsedTimer clock;
    clock.start();
    if (!work())
        return -1;
    return double(clock.nsecsElapsed()) / 1e9;
}

// The best of each, the runs taken in turns so that a slow moment of the machine meets both;
// each work is handed the round's number, and afterRound runs untimed between rounds.
QList<double> bestInTurns(const QList<std::function<bool(int)>> &works,
                          const std::function<void(int)> &afterRound)
{
    QList<double> best(works.size(), -1);
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype i = 0; i < works.size(); ++i) {
            const double seconds = timed([&] { return works[i](round); });
            if (seconds < 0)
                return QList<double>(works.size(), -1);
            if (best[i] < 0 || seconds < best[i])
                best[i] = seconds;
        }
        afterRound(round);
    }
    return best;
}

bool curl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s")} + arguments);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

void figure(const QString &name, double ours, double peer)
{
    Bench::printFigure(name, ours, peer, target, QStringLiteral("peer: curl"));
    std::fflush(stdout);
}

int measure(FtpTestServer &server, const QString &source, const QString &localFolder)
{
    const QString folder = server.writableFolder();
    FTPEngine engine;
    if (!engine.connectToServerPortUserPassword(QStringLiteral("127.0.0.1"), server.port(),
                                                server.user(), server.password())) {
        std::fprintf(stderr, "login to %s failed\n", qPrintable(server.name()));
        return 1;
    }
    // Every round uploads under new names: over an old upload, the server's open would first
    // wait for the disk to take that file's 200 MB, which is the disk's time, not the client's,
    // and falls on whichever upload comes after the most writes.
    const auto upload = [&](const char *who, int round) {
        const QString name = QStringLiteral("%1-%2.bin").arg(QLatin1String(who)).arg(round);
        return folder.isEmpty() ? name : folder + u'/' + name;
    };
    const QString oursDown = localFolder + QStringLiteral("/ours-down.bin");
    const QString curlDown = localFolder + QStringLiteral("/curl-down.bin");
    const QList<double> times = bestInTurns(
        {
            [&](int round) { return engine.putTo(source, upload("ours", round)); },
            [&](int round) {
                return curl({QStringLiteral("-T"), source, server.url(upload("curl", round))});
            },
            // Far past the cap meant for server lists, which this download is not.
            [&](int round) {
                return engine.getTo(upload("curl", round), oursDown, QFileInfo(source).size());
            },
            [&](int round) {
                return curl({QStringLiteral("-o"), curlDown, server.url(upload("ours", round))});
            },
        },
        [&](int round) {
            QFile::remove(server.localPath(upload("ours", round)));
            QFile::remove(server.localPath(upload("curl", round)));
        });
    engine.disconnect();
    if (times[0] < 0) {
        std::fprintf(stderr, "a transfer with %s failed\n", qPrintable(server.name()));
        return 1;
    }
    figure(QStringLiteral("ftp_put_200MB_%1").arg(server.name()), times[0], times[1]);
    figure(QStringLiteral("ftp_get_200MB_%1").arg(server.name()), times[2], times[3]);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir local;
    const QString source = local.filePath(QStringLiteral("source.bin"));
    if (!writeFile(source, fileSize))
        return 1;
    const long before = peakKilobytes();
    int failures = 0;

    QString reason;
    if (auto server = FtpTestServer::startPyftpdlib({}, &reason))
        failures += measure(*server, source, local.path());
    else
        std::fprintf(stderr, "%s\n", qPrintable(reason));
    if (auto server = FtpTestServer::startVsftpd(&reason))
        failures += measure(*server, source, local.path());
    else
        std::fprintf(stderr, "%s\n", qPrintable(reason));

    // Peak resident memory of this process before and after moving 200 MB files.
    std::printf("memory ftp_peak_rss_kb before=%ld after=%ld file_kb=%lld\n", before,
                peakKilobytes(), fileSize / 1024);
    return failures ? 1 : Bench::exitStatus();
}
