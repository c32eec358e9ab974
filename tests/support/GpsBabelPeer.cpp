#include "GpsBabelPeer.h"

#include <QDateTime>
#include <QProcess>
#include <QStringList>
#include <QTimeZone>

namespace {

// Splits one unicsv line; quoted fields may hold commas.
QStringList csvFields(const QString &line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (QChar c : line) {
        if (c == u'"')
            quoted = !quoted;
        else if (c == u',' && !quoted) {
            fields.append(field);
            field.clear();
        } else
            field += c;
    }
    fields.append(field);
    return fields;
}

} // namespace

std::optional<QList<PeerGpsPoint>> gpsbabelPoints(const QString &path, bool tracks)
{
    QProcess process;
    process.start(QStringLiteral("gpsbabel"),
                  {tracks ? QStringLiteral("-t") : QStringLiteral("-w"), QStringLiteral("-i"),
                   QStringLiteral("gpx"), QStringLiteral("-f"), path, QStringLiteral("-o"),
                   QStringLiteral("unicsv"), QStringLiteral("-F"), QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QList<PeerGpsPoint> points;
    if (lines.isEmpty())
        return points;
    const QStringList header = csvFields(lines.first().trimmed());
    const auto column = [&](const char *name) { return header.indexOf(QLatin1String(name)); };
    const int lat = column("Latitude"), lon = column("Longitude"), alt = column("Altitude"),
              date = column("Date"), time = column("Time"), name = column("Name");
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = csvFields(lines[i].trimmed());
        const auto field = [&](int index) {
            return index >= 0 && index < fields.size() ? fields[index] : QString();
        };
        PeerGpsPoint point;
        point.latitude = field(lat).toDouble();
        point.longitude = field(lon).toDouble();
        if (!field(alt).isEmpty())
            point.elevation = field(alt).toDouble();
        if (!field(date).isEmpty() && !field(time).isEmpty()) {
            const QStringList hms = field(time).split(u':');
            const QDate day = QDate::fromString(field(date), QStringLiteral("yyyy/MM/dd"));
            if (hms.size() == 3 && day.isValid())
                point.time = double(QDateTime(day, QTime(0, 0), Qt::UTC).toSecsSinceEpoch()) +
                             hms[0].toDouble() * 3600 + hms[1].toDouble() * 60 + hms[2].toDouble();
        }
        point.name = field(name);
        points.append(point);
    }
    return points;
}
