/*
 * Walks the header of a JPEG held in memory and copies, rebuilds or inserts its marker segments.
 * segmentsFrom is the walker behind the other functions: headerSegments runs it after the start of
 * image, while splice also runs it on a bare run of metadata segments. kindOf sorts the result by
 * marker and identifier, which lets carriedMetadata and iccProfile pick what they need. A Segment
 * holds offsets and no bytes, so it must be used with the same array it was found in.
 */
#include "store/JpegSegments.h"

#include <algorithm>
#include <map>

namespace JpegSegments {
namespace {

constexpr unsigned char kSOI = 0xD8, kEOI = 0xD9, kSOS = 0xDA, kTEM = 0x01;
constexpr unsigned char kAPP0 = 0xE0, kAPP1 = 0xE1, kAPP2 = 0xE2, kAPP13 = 0xED;

// The compared length is 6 here: four letters and the two zeros written out, without the zero the
// compiler adds.
const char kExifId[] = "Exif\0\0";
const char kXmpId[] = "http://ns.adobe.com/xap/1.0/\0";
const char kXmpExtensionId[] = "http://ns.adobe.com/xmp/extension/\0";
const char kIccId[] = "ICC_PROFILE\0";
const char kMpfId[] = "MPF\0";
const char kJfifId[] = "JFIF\0";

// Identifiers hold their own trailing zero: sizeof - 1 counts it and not the literal's.
template <std::size_t N> bool startsWith(QByteArrayView bytes, const char (&id)[N])
{
    return bytes.size() >= qsizetype(N - 1) && std::equal(id, id + N - 1, bytes.constData());
}

unsigned char at(const QByteArray &data, qsizetype i)
{
    // Plain char may be signed, in which case 0xFF would read as -1 and match none of the marker
    // constants.
    return static_cast<unsigned char>(data[i]);
}

constexpr qsizetype kIccHeader = 14;     // identifier, sequence number, chunk count
constexpr qsizetype kMaxPayload = 65533; // a length field counts itself
// 65533 - 14 leaves 65519 profile bytes for a full segment.
constexpr qsizetype kIccChunk = kMaxPayload - kIccHeader;

// The segments from i on, up to the first that is not one (the scan, the end or damage).
QList<Segment> segmentsFrom(const QByteArray &jpeg, qsizetype i)
{
    QList<Segment> segments;
    while (i + 1 < jpeg.size()) {
        if (at(jpeg, i) != 0xFF)
            break;
        while (i + 1 < jpeg.size() && at(jpeg, i + 1) == 0xFF)
            ++i; // fill bytes before the marker are not part of the segment
        // After the fill loop i is on the last 0xFF, so FF FF E1 gives a segment that starts at
        // the second byte.
        const qsizetype start = i++;
        if (i >= jpeg.size())
            break;
        const unsigned char marker = at(jpeg, i++);
        if (marker == kSOS || marker == kEOI)
            break;
        // These markers stand alone with no length field, so their segment is 2 bytes long and the
        // walk goes straight on.
        if (marker == kTEM || (marker >= 0xD0 && marker <= 0xD7)) {
            segments.append({marker, start, i - start});
            continue;
        }
        if (i + 2 > jpeg.size())
            break;
        const qsizetype length = (qsizetype(at(jpeg, i)) << 8) | at(jpeg, i + 1);
        // The length counts its own two bytes, so less than 2 is damage. A segment that runs past
        // the array is not listed, so callers can read a listed one without further bounds checks.
        if (length < 2 || i + length > jpeg.size())
            break;
        i += length;
        // Length bytes 00 10 mean 16, and with the two marker bytes the size becomes 18.
        segments.append({marker, start, i - start});
    }
    return segments;
}

} // namespace

QList<Segment> headerSegments(const QByteArray &jpeg)
{
    if (jpeg.size() < 4 || at(jpeg, 0) != 0xFF || at(jpeg, 1) != kSOI)
        return {};
    return segmentsFrom(jpeg, 2);
}

QByteArray payload(const QByteArray &jpeg, const Segment &segment)
{
    // A standalone marker has size 2 and thus no length field to step over.
    if (segment.size < 4)
        return {};
    return jpeg.mid(segment.offset + 4, segment.size - 4);
}

Kind kindOf(const QByteArray &jpeg, const Segment &segment)
{
    // APP13 is accepted by its marker alone; the other kinds also need a matching identifier.
    if (segment.marker == kAPP13)
        return Kind::Iptc;
    if (segment.marker != kAPP0 && segment.marker != kAPP1 && segment.marker != kAPP2)
        return Kind::Other;
    // Read in place: a kind is asked of every segment, and an XMP or ICC one is tens of kB.
    const QByteArrayView body =
        segment.size < 4 ? QByteArrayView()
                         : QByteArrayView(jpeg).sliced(segment.offset + 4, segment.size - 4);
    if (segment.marker == kAPP0)
        return startsWith(body, kJfifId) ? Kind::Jfif : Kind::Other;
    if (segment.marker == kAPP1) {
        if (startsWith(body, kExifId))
            return Kind::Exif;
        if (startsWith(body, kXmpId) || startsWith(body, kXmpExtensionId))
            return Kind::Xmp;
        return Kind::Other;
    }
    if (startsWith(body, kIccId))
        return Kind::Icc;
    if (startsWith(body, kMpfId))
        return Kind::Mpf;
    return Kind::Other;
}

QByteArray carriedMetadata(const QByteArray &jpeg)
{
    QByteArray out;
    for (const Segment &segment : headerSegments(jpeg)) {
        switch (kindOf(jpeg, segment)) {
        case Kind::Exif:
        case Kind::Xmp:
        case Kind::Icc:
        case Kind::Iptc:
            // The copy starts at the marker and includes the length field, so the result is a run
            // of complete segments that segmentsFrom can walk from offset 0.
            out.append(jpeg.constData() + segment.offset, segment.size);
            break;
        default:
            break;
        }
    }
    return out;
}

QByteArray iccProfile(const QByteArray &jpeg)
{
    // The map sorts by sequence number, so chunks may appear in the file in a different order.
    std::map<int, QByteArray> chunks;
    int count = 0;
    for (const Segment &segment : headerSegments(jpeg)) {
        if (kindOf(jpeg, segment) != Kind::Icc)
            continue;
        const QByteArray body = payload(jpeg, segment);
        if (body.size() < kIccHeader)
            return {};
        const int sequence = at(body, 12);
        const int total = at(body, 13);
        // Sequence numbers start at 1, each chunk must state the same total, and a repeated number
        // makes the whole profile invalid.
        if (sequence < 1 || total < 1 || sequence > total || (count && total != count) ||
            chunks.count(sequence))
            return {};
        count = total;
        chunks[sequence] = body.mid(kIccHeader);
    }
    // The numbers are unique and within 1 to count, so a matching size proves that none is
    // missing: chunks 1 and 3 of 3 give 2, not 3, and yield nothing.
    if (count == 0 || int(chunks.size()) != count)
        return {};
    QByteArray profile;
    for (const auto &[sequence, bytes] : chunks)
        profile += bytes;
    return profile;
}

QByteArray iccSegments(const QByteArray &profile)
{
    QByteArray out;
    // Rounds up: 65519 bytes need one chunk, 65520 need two.
    const qsizetype count = (profile.size() + kIccChunk - 1) / kIccChunk;
    // The chunk count is stored in one byte, which limits a profile to 255 * 65519 = 16707345
    // bytes.
    if (profile.isEmpty() || count > 255)
        return out;
    for (qsizetype n = 0; n < count; ++n) {
        const QByteArray chunk = profile.mid(n * kIccChunk, kIccChunk);
        // The field counts itself, the ICC header and the data; a full chunk gives 2 + 14 + 65519
        // = 65535, the largest value two bytes hold.
        const qsizetype length = 2 + kIccHeader + chunk.size();
        out += char(0xFF);
        out += char(kAPP2);
        out += char(length >> 8);
        out += char(length & 0xFF);
        out.append(kIccId, sizeof kIccId - 1);
        out += char(n + 1);
        out += char(count);
        out += chunk;
    }
    return out;
}

QByteArray splice(const QByteArray &encoded, const QByteArray &metadata)
{
    if (encoded.size() < 4 || at(encoded, 0) != 0xFF || at(encoded, 1) != kSOI)
        return {};
    bool metadataHasExif = false;
    // The metadata has no start of image in front, so the walk begins at 0.
    for (const Segment &segment : segmentsFrom(metadata, 0))
        metadataHasExif = metadataHasExif || kindOf(metadata, segment) == Kind::Exif;
    const QList<Segment> own = headerSegments(encoded);
    // Offset 2 means that the JFIF segment follows the start of image directly, with no fill bytes
    // between, so jfifEnd is exact.
    const bool jfifFirst =
        !own.isEmpty() && own.first().offset == 2 && kindOf(encoded, own.first()) == Kind::Jfif;
    const qsizetype jfifEnd = jfifFirst ? 2 + own.first().size : 2;
    // JFIF must stay first, but EXIF takes its place when the metadata carries one.
    const QByteArrayView whole(encoded);
    QByteArray out;
    out.reserve(encoded.size() + metadata.size());
    // With an 18-byte JFIF segment jfifEnd is 20. Metadata with EXIF then follows bytes 0 to 1 and
    // the rest resumes at 20, which drops JFIF; without EXIF the first 20 bytes stay in front.
    out.append(whole.first(metadataHasExif ? 2 : jfifEnd));
    out.append(metadata);
    out.append(whole.sliced(jfifEnd));
    return out;
}

} // namespace JpegSegments
