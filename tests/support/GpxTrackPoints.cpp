#include "GpxTrackPoints.h"

#include <QDateTime>
#include <QXmlStreamReader>

GpxPoints readGpxPoints(const QByteArray &gpx)
{
    GpxPoints result;
    QXmlStreamReader xml(gpx);
    GpxPoint point;
    bool inPoint = false;
    bool inTrack = false;
    while (!xml.atEnd()) {
        xml.readNext();
        const QStringView name = xml.name();
        if (xml.isStartElement()) {
            if (name == u"trk") {
                inTrack = true;
                result.trackNames.append(QString());
            } else if (name == u"trkpt" || name == u"wpt") {
                point = GpxPoint();
                point.latitude = xml.attributes().value(QLatin1String("lat")).toDouble();
                point.longitude = xml.attributes().value(QLatin1String("lon")).toDouble();
                point.waypoint = name == u"wpt";
                point.track = point.waypoint ? 0 : int(result.trackNames.size());
                inPoint = true;
            } else if (inPoint && name == u"ele") {
                point.elevation = xml.readElementText().toDouble();
            } else if (inPoint && name == u"speed") {
                point.speed = xml.readElementText().toDouble();
            } else if (inPoint && name == u"time") {
                point.timeText = xml.readElementText();
                QDateTime time = QDateTime::fromString(point.timeText, Qt::ISODate);
                point.time = time.isValid() ? time.toSecsSinceEpoch() : 0;
            } else if (name == u"name") {
                const QString text = xml.readElementText();
                if (inPoint)
                    point.name = text;
                else if (inTrack && !result.trackNames.isEmpty())
                    result.trackNames.last() = text;
            }
        } else if (xml.isEndElement()) {
            if (name == u"trkpt" || name == u"wpt") {
                (point.waypoint ? result.waypoints : result.trackPoints).append(point);
                inPoint = false;
            } else if (name == u"trk") {
                inTrack = false;
            }
        }
    }
    result.wellFormed = !xml.hasError();
    return result;
}
