/*
 * Reads GPX bytes into tracks and appends them to the processor's list. The parser sends element
 * events to a reader that gathers one point at a time, compares it with the point before and
 * closes the track where the two lie too far apart. Closed tracks go straight into the list, so a
 * failed parse has to cut the list back to where the unfinished track began. The split limits must
 * be set before parsing.
 */
#include "geo/gps/GPSTrackProcessor.h"

#include "geo/gps/GPSValues.h"
#include "geo/gps/GPXEventParser.h"
#include "geo/gps/MapGeometry.h"
#include "platform/Resources.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// A point's values that the split test reads, computed once per point.
struct PointFacts
{
    // Needs both LAT and LON; with one of them missing the point takes no part in the distance
    // test.
    bool hasPosition = false;
    GPSPoint position;
    std::optional<qint64> time;

    explicit PointFacts(const GPSTrackPoint &point)
    {
        if (point.LAT && point.LON) {
            hasPosition = true;
            // Longitude comes first, then latitude.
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

    // The processor's own list, which grows while the parse is still running.
    GPSTrackList &out;
    int kilometers, minutes;
    QString untitled;

    std::optional<GPSTrack> currentTrack;
    // Kept apart from currentTrack until closeTrack moves them in.
    QList<GPSTrackPoint> currentPoints;
    std::optional<GPSTrackPoint> currentNode;
    // The last point of the part being read. It is missing at the start of each track, so points
    // of different tracks are not compared.
    std::optional<PointFacts> lastNode;
    QString currentValue;
    int depth = 0;
    // Tells the track's own children from deeper ones. With gpx at depth 1 and trk at 2, the
    // track's name is at 3, while a name in a trkpt inside a trkseg is at 5.
    int trackDepth = -1;
    int openValueElements = 0; // open name, ele, course and time elements
    bool nameOfTrack = false;
    qsizetype tracksBeforeCurrent = 0; // the list's size when the current trk began

    enum class Element { Other, Trk, Trkpt, Name, Ele, Course, Time };

    // Compares whole names byte by byte, so case matters and "trkpt" is not taken for "trk".
    static Element elementNamed(QByteArrayView name)
    {
        const auto is = [name](std::string_view known) {
            return name.size() == qsizetype(known.size()) &&
                   std::memcmp(name.data(), known.data(), known.size()) == 0;
        };
        if (is("trkpt"))
            return Element::Trkpt;
        if (is("ele"))
            return Element::Ele;
        if (is("time"))
            return Element::Time;
        if (is("course"))
            return Element::Course;
        if (is("name"))
            return Element::Name;
        if (is("trk"))
            return Element::Trk;
        return Element::Other;
    }

    static bool holdsValue(Element element)
    {
        return element == Element::Name || element == Element::Ele || element == Element::Course ||
               element == Element::Time;
    }

    void startElement(QByteArrayView name, const Attributes &attributes) override
    {
        ++depth;
        currentValue.resize(0); // keeps its buffer
        const Element element = elementNamed(name);
        openValueElements += holdsValue(element);
        if (element == Element::Trk) {
            // A trk inside an open trk is ignored, so the depth and list size of the outer one
            // stay valid.
            if (!currentTrack) {
                currentTrack.emplace();
                trackDepth = depth;
                tracksBeforeCurrent = out.size();
            }
        } else if (element == Element::Name) {
            // Points carry names of their own; only the track's own name names it.
            nameOfTrack = currentTrack && depth == trackDepth + 1;
        } else if (element == Element::Trkpt) {
            // A trkpt outside a track or inside another point starts nothing.
            if (currentTrack && !currentNode) {
                currentNode.emplace();
                currentNode->LAT = attributes.value("lat");
                currentNode->LON = attributes.value("lon");
            }
        }
    }

    // The first value in a point wins, so a second time element further down, such as one in an
    // extension, does not replace it.
    static void setFirst(std::optional<QString> &key, QString value)
    {
        if (!key)
            key = std::move(value);
    }

    void characters(QStringView text) override { currentValue += text; }

    // A value is read at the end of a name, ele, course or time element, from the text since
    // the last element start, and only inside a point or the track's own name: text anywhere
    // else (the whitespace and the other children of every point) is never read.
    bool wantsCharacters() const override
    {
        return openValueElements > 0 && (currentNode || nameOfTrack);
    }

    void endElement(QByteArrayView name) override
    {
        // The depth falls before the element is handled, so the end of a trk that began at depth 2
        // is seen with depth 1. This is why the test below adds one.
        --depth;
        const Element element = elementNamed(name);
        openValueElements -= holdsValue(element);
        switch (element) {
        case Element::Name:
            if (nameOfTrack && currentTrack)
                currentTrack->NAME = currentValue;
            nameOfTrack = false;
            break;
        case Element::Ele:
            // Elevation and course are rewritten as numbers with one decimal, while the time keeps
            // its text as read.
            if (currentNode)
                setFirst(currentNode->ELE, GPSFormatOneDecimal(GPSNumberValue(currentValue)));
            break;
        case Element::Course:
            if (currentNode)
                setFirst(currentNode->COURSE, GPSFormatOneDecimal(GPSNumberValue(currentValue)));
            break;
        case Element::Time:
            if (currentNode)
                setFirst(currentNode->TIME, currentValue);
            break;
        case Element::Trkpt:
            if (currentNode) {
                addPoint(std::move(*currentNode));
                // A moved-from optional still holds a value. Without the reset the next trkpt
                // would be ignored as nested.
                currentNode.reset();
            }
            break;
        case Element::Trk:
            // Only the end of the trk that opened the track closes it. A track without points is
            // appended as well.
            if (currentTrack && depth + 1 == trackDepth)
                closeTrack();
            break;
        case Element::Other:
            break;
        }
    }

    void addPoint(GPSTrackPoint node)
    {
        PointFacts facts(node);
        if (lastNode && !fitsAfterLastNode(facts)) {
            // Copied first, because closeTrack moves the track away. Each part cut from one trk
            // carries on the name known so far.
            const std::optional<QString> name = currentTrack->NAME;
            closeTrack();
            // trackDepth and tracksBeforeCurrent are left alone: they describe the trk element,
            // which is still open, and not the new part.
            currentTrack.emplace();
            currentTrack->NAME = name;
        }
        currentPoints.append(std::move(node));
        lastNode = std::move(facts);
    }

    bool fitsAfterLastNode(const PointFacts &node) const
    {
        // A missing position counts as no distance and a missing time as no gap, so incomplete
        // points do not cause a cut by themselves.
        double distance = 0;
        if (lastNode->hasPosition && node.hasPosition)
            distance =
                MapGeometry::getDistanceFromGPSPointAToGPSPointB(lastNode->position, node.position);
        qint64 gap = 0;
        // The gap has no sign, so a jump back in time cuts a track just as a jump forward does.
        if (lastNode->time && node.time)
            gap = std::llabs(*node.time - *lastNode->time);
        // Both limits are exclusive. With 100 km and 60 minutes, a gap of 3599 seconds fits and
        // one of 3600 cuts. A limit of 0 or less fits nothing, so each point becomes a track of
        // its own. The minutes are widened before multiplying, so that a large setting does not
        // overflow.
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

    // Drops the open track together with the parts already split from it. If the list had 4 tracks
    // when the trk began and two parts were added since, it goes from 6 back to 4. After a
    // completed trk there is nothing to drop.
    void discardPartialTrack()
    {
        if (currentTrack)
            out.resize(tracksBeforeCurrent);
    }
};

} // namespace

void GPSTrackProcessor::setSplitTrackParameters(const QVariantMap &settings)
{
    // toInt gives 0 for a missing or non-numeric setting; the default constants are not applied
    // here.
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
    // When the bytes cannot be read, the list stays untouched and no change is reported.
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
    // Reported once per import, not per track. A failed parse counts as a change even if the list
    // ends at its old size, since it may have grown and been cut back meanwhile.
    if (_list.size() != before || failed)
        listChanged();
    return failed ? -1 : 0;
}
