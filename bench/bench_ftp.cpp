// Uploads and downloads 200 MB through FTPEngine to pyftpdlib and vsftpd on 127.0.0.1, in
// rounds taken in turns with curl doing the same transfer with the same server, then prints the
// peak memory, which must not grow with the file size.
#include "BenchSupport.h"
#include "FtpTestServer.h"
#include "publish/ftp/FTPEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

constexpr qint64 fileSize = 200LL * 1024 * 1024;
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

Bench::Measure curl(const QStringList &arguments)
{
    return Bench::run(QStringList{QStringLiteral("curl"), QStringLiteral("-s")} + arguments);
}

// A transfer that ended well but left a file of another size did not do its work.
Bench::Measure sized(Bench::Measure m, const QString &path, qint64 size)
{
    if (m.ok() && QFileInfo(path).size() != size)
        return Bench::failed(QStringLiteral("%1 holds %2 of %3 bytes")
                                 .arg(path)
                                 .arg(QFileInfo(path).size())
                                 .arg(size));
    return m;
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
    const qint64 size = QFileInfo(source).size();
    const auto remote = [&](const QString &name) {
        return folder.isEmpty() ? name : folder + u'/' + name;
    };
    // Every upload goes to a new name, deleted once it is timed: over an old upload, the
    // server's open would first wait for the disk to take that file's 200 MB, which is the
    // disk's time, not the client's.
    int uploads = 0;
    const auto upload = [&](const std::function<Bench::Measure(const QString &)> &put) {
        const QString name = remote(QStringLiteral("up-%1.bin").arg(++uploads));
        const Bench::Measure m = sized(put(name), server.localPath(name), size);
        QFile::remove(server.localPath(name));
        return m;
    };
    const Bench::Rounds put = Bench::alternate(
        [&] {
            return upload([&](const QString &name) {
                return Bench::timedIf([&] { return engine.putTo(source, name); },
                                      QStringLiteral("our upload failed"));
            });
        },
        [&] {
            return upload([&](const QString &name) {
                return curl({QStringLiteral("-T"), source, server.url(name)});
            });
        });
    const QString name = QStringLiteral("ftp_put_200MB_%1").arg(server.name());
    Bench::printFigure(name, put, target, {.note = QStringLiteral("peer: curl")});

    // Both download the same file, far past the cap meant for server lists.
    const QString shared = remote(QStringLiteral("down.bin"));
    if (!QFile::copy(source, server.localPath(shared))) {
        std::fprintf(stderr, "no file to download from %s\n", qPrintable(server.name()));
        return 1;
    }
    const QString down = localFolder + QStringLiteral("/down.bin");
    const auto download = [&](const std::function<Bench::Measure()> &get) {
        QFile::remove(down);
        return sized(get(), down, size);
    };
    const Bench::Rounds get = Bench::alternate(
        [&] {
            return download([&] {
                return Bench::timedIf([&] { return engine.getTo(shared, down, size); },
                                      QStringLiteral("our download failed"));
            });
        },
        [&] {
            return download([&] { return curl({QStringLiteral("-o"), down, server.url(shared)}); });
        });
    Bench::printFigure(QStringLiteral("ftp_get_200MB_%1").arg(server.name()), get, target,
                       {.note = QStringLiteral("peer: curl")});
    QFile::remove(down);
    QFile::remove(server.localPath(shared));
    engine.disconnect();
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
