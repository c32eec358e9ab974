#include "GPSWaypointProcessor.h"

#include "GPSValues.h"

#include <QFile>
#include <QXmlStreamReader>

namespace {

// Reader state lives only as long as one parse, so a damaged file leaves nothing behind for
// the next import.
struct WaypointReader
{
    GPSWaypointList &out;
    std::optional<GPSWaypoint> currentNode;
    QString currentValue;

    void startElement(QStringView name, const QXmlStreamAttributes &attributes)
    {
        currentValue.clear();
        if (name == u"wpt" && !currentNode) {
            currentNode.emplace();
            if (attributes.hasAttribute(QStringLiteral("lat")))
                currentNode->LAT = attributes.value(QStringLiteral("lat")).toString();
            if (attributes.hasAttribute(QStringLiteral("lon")))
                currentNode->LON = attributes.value(QStringLiteral("lon")).toString();
        }
    }

    void endElement(QStringView name)
    {
        if (name == u"ele") {
            if (currentNode)
                currentNode->ELE = GPSFormatOneDecimal(GPSNumberValue(currentValue));
        } else if (name == u"name") {
            if (currentNode)
                currentNode->NAME = currentValue;
        } else if (name == u"wpt" && currentNode) {
            out.append(std::move(*currentNode));
            currentNode.reset();
        }
    }
};

} // namespace

void GPSWaypointProcessor::loadPlistFile(std::optional<GPSWaypointList> waypoints)
{
    _waypoints = waypoints ? std::move(*waypoints) : GPSWaypointList();
    if (changed)
        changed();
}

void GPSWaypointProcessor::setWaypoints(GPSWaypointList waypoints)
{
    _waypoints = std::move(waypoints);
    listChanged();
}

void GPSWaypointProcessor::listChanged()
{
    ++_changeCount;
    if (changed)
        changed();
}

int GPSWaypointProcessor::parseXMLFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return -1;
    }
    return parseXML(file, error);
}

int GPSWaypointProcessor::parseXML(QIODevice &device, QString *error)
{
    const qsizetype before = _waypoints.size();
    QXmlStreamReader xml(&device);
    xml.setNamespaceProcessing(false);
    WaypointReader reader{_waypoints, {}, {}};
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            reader.startElement(xml.qualifiedName(), xml.attributes());
            break;
        case QXmlStreamReader::EndElement:
            reader.endElement(xml.qualifiedName());
            break;
        case QXmlStreamReader::Characters:
            reader.currentValue.append(xml.text());
            break;
        default:
            break;
        }
    }
    const bool failed = xml.hasError();
    if (failed && error)
        *error = QStringLiteral("%1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber());
    if (_waypoints.size() != before || failed)
        listChanged();
    return failed ? -1 : 0;
}
