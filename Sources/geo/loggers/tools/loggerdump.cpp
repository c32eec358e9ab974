// loggerdump FILE.bin [--reference=SECONDS]: the points of a file of raw SkyTraq log sectors
// (4096 bytes each), one "time,speed,longitude,latitude,height" line per point, times in UTC.
// The GPS weeks are placed by the file's modification time unless a reference is given.
#include "geo/loggers/SkytraqCommands.h"
#include "geo/loggers/SkytraqLogDecoding.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: loggerdump FILE.bin [--reference=SECONDS-SINCE-1970]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QString path;
    std::optional<qint64> reference;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QLatin1String("--reference="))) {
            bool ok = false;
            reference = argument.mid(12).toLongLong(&ok);
            if (!ok)
                return usage();
        } else if (path.isEmpty() && !argument.startsWith(QLatin1Char('-'))) {
            path = argument;
        } else {
            return usage();
        }
    }
    if (path.isEmpty())
        return usage();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "loggerdump: cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray bytes = file.readAll();
    const qint64 referenceUtc =
        reference.value_or(QFileInfo(path).lastModified().toSecsSinceEpoch());
    QByteArray text;
    for (qsizetype start = 0; start < bytes.size(); start += kSkytraqSectorSize) {
        const QByteArrayView sector = QByteArrayView(bytes).sliced(
            start, std::min<qsizetype>(kSkytraqSectorSize, bytes.size() - start));
        for (const SkytraqLogPoint &point : decodeSkytraqSector(sector, referenceUtc)) {
            QByteArray line = skytraqLogLine(point);
            line.chop(2);
            text += line + '\n';
        }
    }
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
