/*
 * Opens a clip once, reads its facts into the caller's map and, when a poster path is given, saves
 * one frame as a JPEG. Metadata items are sorted by key: position and date texts pass through the
 * two splitting functions, while make and model are copied as they are. An item that does not
 * parse is dropped without disturbing the others.
 */
#include "store/VideoProcessing.h"

#include "platform/ImageCodec.h"
#include "platform/MovieFile.h"
#include "platform/WholeFile.h"

namespace {

constexpr int PosterQuality = 80;

const QString KeyLocation = QStringLiteral("com.apple.quicktime.location.ISO6709");
const QString KeyCreationDate = QStringLiteral("com.apple.quicktime.creationdate");
const QString KeyMake = QStringLiteral("com.apple.quicktime.make");
const QString KeyModel = QStringLiteral("com.apple.quicktime.model");

bool writePoster(const QImage &frame, const QString &posterPath)
{
    const QByteArray jpeg = ImageCodec::encodeJpeg(frame, PosterQuality);
    // An empty buffer means encoding failed; stopping here keeps an empty file from being written
    // at the poster path.
    if (jpeg.isEmpty())
        return false;
    return WholeFile::writeFile(posterPath, jpeg);
}

} // namespace

QStringList GetTimeTags(const QString &creationDate)
{
    const QString &s = creationDate;
    // 24 characters are 10 of date, the T, 8 of time and 5 of offset. A text ending in "Z" (20) or
    // "+08:00" (25) therefore gives {}. The separators are compared but the digits are not.
    if (s.size() != 24 || s[4] != QLatin1Char('-') || s[7] != QLatin1Char('-') ||
        s[10] != QLatin1Char('T') || s[13] != QLatin1Char(':') || s[16] != QLatin1Char(':'))
        return {};
    return {s.left(10) + QLatin1Char(' ') + s.mid(11, 8), s.mid(19)};
}

QStringList GetGPSTags(const QString &iso6709)
{
    QString s = iso6709;
    // A sign both starts a number and ends the one before, so each becomes a split point, and the
    // minus is put back behind its space. "+35.65-139.74+005/" turns into " 35.65 -139.74 005 "
    // and gives {"35.65", "-139.74", "005"}.
    s.replace(QLatin1Char('+'), QLatin1Char(' '));
    s.replace(QLatin1Char('-'), QLatin1String(" -"));
    s.replace(QLatin1Char('/'), QLatin1Char(' '));
    return s.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QVariantMap readMetadata(const MovieFile &movie)
{
    QVariantMap values;
    for (const auto &[key, value] : movie.metadataItems()) {
        if (key.isEmpty() || value.isEmpty())
            continue;
        if (key == KeyLocation) {
            const QStringList numbers = GetGPSTags(value);
            bool latOk = false, lonOk = false, eleOk = false;
            const double lat = numbers.value(0).toDouble(&latOk);
            const double lon = numbers.value(1).toDouble(&lonOk);
            if (!latOk || !lonOk)
                continue;
            values.insert(QStringLiteral("Latitude"), lat);
            values.insert(QStringLiteral("Longitude"), lon);
            const double ele = numbers.value(2).toDouble(&eleOk);
            if (eleOk)
                values.insert(QStringLiteral("Elevation"), ele);
            else
                values.remove(QStringLiteral("Elevation"));
        } else if (key == KeyCreationDate) {
            const QStringList pair = GetTimeTags(value);
            if (pair.size() == 2) {
                values.insert(QStringLiteral("CaptureDate"), pair[0]);
                values.insert(QStringLiteral("TimeZone"), pair[1]);
            }
        } else if (key == KeyMake) {
            values.insert(QStringLiteral("CameraMaker"), value);
        } else if (key == KeyModel) {
            values.insert(QStringLiteral("CameraModel"), value);
        }
    }
    return values;
}

bool VPMakePreviewImageAndVideoInfo(const FileSource &moviePath, const QString &posterPath,
                                    double seconds, QVariantMap *facts)
{
    MovieFile movie;
    if (!movie.open(moviePath))
        return false;
    const double duration = movie.duration();
    if (facts) {
        facts->insert(QStringLiteral("Duration"), duration);
        facts->insert(QStringLiteral("Width"), movie.displaySize().width());
        facts->insert(QStringLiteral("Height"), movie.displaySize().height());
        const QVariantMap metadata = readMetadata(movie);
        // Metadata entries replace entries of the same name already in facts; other entries the
        // caller put there stay.
        for (auto it = metadata.begin(); it != metadata.end(); ++it)
            facts->insert(it.key(), it.value());
    }
    if (!posterPath.isEmpty()) {
        // A clip of 2 seconds asked for second 3 gives its first frame; so does one whose duration
        // is 0.
        const QImage frame = movie.frameAt(seconds < duration ? seconds : 0.0);
        if (!frame.isNull())
            writePoster(frame, posterPath);
    }
    // The result tells that the movie opened, whether or not a poster was produced.
    return true;
}
