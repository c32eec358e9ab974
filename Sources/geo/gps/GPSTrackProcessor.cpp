#include "geo/gps/GPSTrackProcessor.h"

#include "geo/gps/GPSValues.h"
#include "geo/gps/GPXEventParser.h"
#include "geo/gps/MapGeometry.h"
#include "platform/Resources.h"

#include <cstdlib>

namespace {

// A point's values that the split test reads, computed once per point.
struct PointFacts
{
    bool hasPosition = false;
    GPSPoint position;
    std::optional<qint64> time;

    explicit PointFacts(const GPSTrackPoint &point)
    {
        if (point.LAT && point.LON) {
            hasPosition = true;
            position = {float(GPSNumberValue(*point.LON)), float(GPSNumberValue(*point.LAT))};
        }
        if (point.TIME)
            time = GPSTimeSeconds(*point.TIME);
    }
};

// Reader state lives only as long as one parse, so a damaged file leaves nothing behind for
// the next import.
class TrackReader : public GPXEventHandler
{
public:
    TrackReader(GPSTrackList &out, int kilometers, int minutes, QString untitled)
        : out(out), kilometers(kilometers), minutes(minutes), untitled(std::move(untitled))
    {
    }

    GPSTrackList &out;
    int kilometers, minutes;
    QString untitled;

    std::optional<GPSTrack> currentTrack;
    QList<GPSTrackPoint> currentPoints;
    std::optional<GPSTrackPoint> currentNode;
    std::optional<PointFacts> lastNode;
    QString currentValue;
    int depth = 0;
    int trackDepth = -1;
    bool nameOfTrack = false;
    qsizetype tracksBeforeCurrent = 0; // the list's size when the current trk began

    void startElement(QByteArrayView name, const Attributes &attributes) override
    {
        ++depth;
        currentValue.resize(0); // keeps its buffer
        if (name == "trk") {
            if (!currentTrack) {
                currentTrack.emplace();
                trackDepth = depth;
                tracksBeforeCurrent = out.size();
            }
        } else if (name == "name") {
            // Points carry names of their own; only the track's own name names it.
            nameOfTrack = currentTrack && depth == trackDepth + 1;
        } else if (name == "trkpt") {
            if (currentTrack && !currentNode) {
                currentNode.emplace();
                currentNode->LAT = attributes.value("lat");
                currentNode->LON = attributes.value("lon");
            }
        }
    }

    static void setFirst(std::optional<QString> &key, QString value)
    {
        if (!key)
            key = std::move(value);
    }

    void characters(QStringView text) override { currentValue += text; }

    void endElement(QByteArrayView name) override
    {
        --depth;
        if (name == "name") {
            if (nameOfTrack && currentTrack)
                currentTrack->NAME = currentValue;
            nameOfTrack = false;
        } else if (name == "ele") {
            if (currentNode)
                setFirst(currentNode->ELE, GPSFormatOneDecimal(GPSNumberValue(currentValue)));
        } else if (name == "course") {
            if (currentNode)
                setFirst(currentNode->COURSE, GPSFormatOneDecimal(GPSNumberValue(currentValue)));
        } else if (name == "time") {
            if (currentNode)
                setFirst(currentNode->TIME, currentValue);
        } else if (name == "trkpt") {
            if (currentNode) {
                addPoint(std::move(*currentNode));
                currentNode.reset();
            }
        } else if (name == "trk" && currentTrack && depth + 1 == trackDepth) {
            closeTrack();
        }
    }

    void addPoint(GPSTrackPoint node)
    {
        PointFacts facts(node);
        if (lastNode && !fitsAfterLastNode(facts)) {
            const std::optional<QString> name = currentTrack->NAME;
            closeTrack();
            currentTrack.emplace();
            currentTrack->NAME = name;
        }
        currentPoints.append(std::move(node));
        lastNode = std::move(facts);
    }

    bool fitsAfterLastNode(const PointFacts &node) const
    {
        double distance = 0;
        if (lastNode->hasPosition && node.hasPosition)
            distance =
                MapGeometry::getDistanceFromGPSPointAToGPSPointB(lastNode->position, node.position);
        qint64 gap = 0;
        if (lastNode->time && node.time)
            gap = std::llabs(*node.time - *lastNode->time);
        return kilometers > distance && qint64(minutes) * 60 > gap;
    }

    void closeTrack()
    {
        currentTrack->TRKPT = std::move(currentPoints);
        currentPoints = {};
        if (!currentTrack->NAME)
            currentTrack->NAME = untitled;
        out.append(std::move(*currentTrack));
        currentTrack.reset();
        lastNode.reset();
    }

    void discardPartialTrack()
    {
        if (currentTrack)
            out.resize(tracksBeforeCurrent);
    }
};

} // namespace

void GPSTrackProcessor::setSplitTrackParameters(const QVariantMap &settings)
{
    setSplitTrackParameters(settings.value(QStringLiteral("GPS.SplitTrackAboveKilometers")).toInt(),
                            settings.value(QStringLiteral("GPS.SplitTrackAboveMinutes")).toInt());
}

void GPSTrackProcessor::setSplitTrackParameters(int kilometers, int minutes)
{
    _lSplitTrackAboveKilometers = kilometers;
    _lSplitTrackAboveMinutes = minutes;
}

int GPSTrackProcessor::parseXMLFile(const QString &path, QString *error)
{
    const auto bytes = GPXEventParser::readFile(path, error);
    return bytes ? parseXMLData(*bytes, error) : -1;
}

int GPSTrackProcessor::parseXML(QIODevice &device, QString *error)
{
    const auto bytes = GPXEventParser::readDevice(device, error);
    return bytes ? parseXMLData(*bytes, error) : -1;
}

int GPSTrackProcessor::parseXMLData(const QByteArray &document, QString *error)
{
    const qsizetype before = _list.size();
    TrackReader reader(_list, _lSplitTrackAboveKilometers, _lSplitTrackAboveMinutes,
                       LocalizedString(QStringLiteral("UntitledTrack")));
    const bool failed = !GPXEventParser::parse(document, reader, error);
    if (failed)
        reader.discardPartialTrack();
    if (_list.size() != before || failed)
        listChanged();
    return failed ? -1 : 0;
}
