// The header segments of a JPEG stream, and the splice that carries a source's metadata
// (EXIF, XMP, ICC profile, IPTC) byte for byte into a newly encoded JPEG. Pure functions
// over byte arrays; safe on any thread.
#pragma once

#include <QByteArray>
#include <QList>

namespace JpegSegments {

struct Segment
{
    unsigned char marker = 0; // the byte after 0xFF (0xE1 for APP1)
    qsizetype offset = 0;     // where its 0xFF marker byte starts (after any fill bytes)
    qsizetype size = 0;       // marker, length field and payload together
};

// The marker segments between the start of image and the first start of scan, in file
// order. Stops quietly at the first damaged length; empty for a stream that is not a JPEG.
QList<Segment> headerSegments(const QByteArray &jpeg);

// The payload of a segment (after its two length bytes).
QByteArray payload(const QByteArray &jpeg, const Segment &segment);

enum class Kind { Exif, Xmp, Icc, Iptc, Mpf, Jfif, Other };
Kind kindOf(const QByteArray &jpeg, const Segment &segment);

// The EXIF, XMP, ICC and APP13 segments of a JPEG, whole and in file order, ready to splice.
// The multi-picture index (APP2 "MPF") is left behind: its offsets name pictures the new
// file does not hold.
QByteArray carriedMetadata(const QByteArray &jpeg);

// The ICC profile reassembled from a JPEG's APP2 chunks (ordered by their sequence
// numbers); empty when there is none or the chunks are incomplete.
QByteArray iccProfile(const QByteArray &jpeg);

// APP2 "ICC_PROFILE" segments holding a profile (split into as many chunks as needed).
QByteArray iccSegments(const QByteArray &profile);

// The encoded JPEG with the metadata segments placed right after its start of image. The
// encoder's own JFIF APP0 is dropped when the metadata holds an EXIF segment, which must
// come first. Empty when the encoded stream is not a JPEG.
QByteArray splice(const QByteArray &encoded, const QByteArray &metadata);

} // namespace JpegSegments
