#include "geo/gps/GPSWaypointProcessor.h"

#include "geo/gps/GPSValues.h"
#include "geo/gps/GPXEventParser.h"

namespace {

// Reader state lives only as long as one parse, so a damaged file leaves nothing behind for
// the next import.
class WaypointReader : public GPXEventHandler
{
public:
    explicit WaypointReader(GPSWaypointList &out) : out(out) {}

    void startElement(QByteArrayView name, const Attributes &attributes) override
    {
        currentValue.resize(0); // keeps its buffer
        if (name == "wpt" && !currentNode) {
            currentNode.emplace();
            currentNode->LAT = attributes.value("lat");
            currentNode->LON = attributes.value("lon");
        }
    }

    void characters(QStringView text) override { currentValue += text; }
    // Values are read only inside a waypoint, which a text never enters without an element
    // start (and that drops what came before): the tracks of a file are skipped unread.
    bool wantsCharacters() const override { return currentNode.has_value(); }

    void endElement(QByteArrayView name) override
    {
        if (name == "ele") {
            if (currentNode)
                currentNode->ELE = GPSFormatOneDecimal(GPSNumberValue(currentValue));
        } else if (name == "name") {
            if (currentNode)
                currentNode->NAME = currentValue;
        } else if (name == "wpt" && currentNode) {
            out.append(std::move(*currentNode));
            currentNode.reset();
        }
    }

private:
    GPSWaypointList &out;
    std::optional<GPSWaypoint> currentNode;
    QString currentValue;
};

} // namespace

int GPSWaypointProcessor::parseXMLFile(const QString &path, QString *error)
{
    const auto bytes = GPXEventParser::readFile(path, error);
    return bytes ? parseXMLData(*bytes, error) : -1;
}

int GPSWaypointProcessor::parseXML(QIODevice &device, QString *error)
{
    const auto bytes = GPXEventParser::readDevice(device, error);
    return bytes ? parseXMLData(*bytes, error) : -1;
}

int GPSWaypointProcessor::parseXMLData(const QByteArray &document, QString *error)
{
    const qsizetype before = _list.size();
    WaypointReader reader(_list);
    const bool failed = !GPXEventParser::parse(document, reader, error);
    if (_list.size() != before || failed)
        listChanged();
    return failed ? -1 : 0;
}
