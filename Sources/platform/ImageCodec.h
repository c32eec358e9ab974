// JPEG decoding at a reduced DCT scale, JPEG encoding at a given quality and lossless quarter
// turns, over libjpeg-turbo: the one place its libraries are touched. Stateless functions; safe
// on any thread (each thread keeps its own codec handles).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <functional>

namespace ImageCodec {

// The largest picture side the image engine accepts, and the most bytes one decoded picture
// may take (enough for a 100-megapixel photo at 4 bytes a pixel, with room to spare).
constexpr int kMaxSide = 32767;
constexpr qint64 kMaxImageBytes = 512LL * 1024 * 1024;
// The most the decoder may take besides the picture itself: the coefficients a progressive
// or multi-scan JPEG keeps for its whole area, whatever the scale it is decoded at.
constexpr qint64 kMaxDecoderBytes = 512LL * 1024 * 1024;
// What all decodes running at once may take together (pictures and decoder memory): a
// decode waits until its share fits, so parallel loads stay within twice one photo's bound.
constexpr qint64 kDecodeBudgetBytes = 2 * (kMaxImageBytes + kMaxDecoderBytes);

enum class DecodeFailure { None, Unreadable, TooLarge };

// Raises Qt's image reader allocation limit to kMaxImageBytes; idempotent, any thread.
void raiseReaderAllocationLimit();

// True when the bytes begin like a JPEG stream (start of image followed by a marker).
bool looksLikeJpeg(const QByteArray &data);

// The stored width and height of a JPEG stream; false when the header cannot be read.
bool readJpegSize(const QByteArray &data, QSize *size);

// The denominator (1, 2, 4 or 8) of the smallest DCT scale at which a picture of the
// natural size still covers the wanted size in both directions. Wanted sides <= 0 ask for 1.
int scaleDenominatorFor(QSize natural, QSize wanted);

// The size a picture decodes to at 1/denominator (each side rounded up, as the decoder does).
QSize scaledSize(QSize natural, int denominator);

// Decodes a JPEG at 1/denominator of its size into a Format_RGB32 image, pixels as stored
// (no orientation, no colour conversion). A null image when the stream cannot be decoded
// (failure Unreadable), or when a side exceeds kMaxSide, the picture would exceed
// kMaxImageBytes or the decoder would need more than kMaxDecoderBytes (TooLarge: no other
// reader should try it either). Damaged but decodable data (a warning from the decoder)
// still gives the picture. Blocks while other decodes hold the shared budget.
QImage decodeJpeg(const QByteArray &data, int denominator = 1, DecodeFailure *failure = nullptr);
// The same, written into reuse when it has the decoded size and format and is not shared:
// a large picture's memory is then not claimed from the system again.
QImage decodeJpeg(const QByteArray &data, int denominator, QImage reuse,
                  DecodeFailure *failure = nullptr);

// The rows first to last - 1 of a JPEG as decodeJpeg gives them at full size, in an image of
// the whole picture's size whose other rows are left unset: the rows above are passed over
// without their pixels being made, those below are not read. For a part of a picture that is
// shown, at a fraction of the whole's cost.
QImage decodeJpegRows(const QByteArray &data, int first, int last,
                      DecodeFailure *failure = nullptr);
// The same for the pixels of area: besides the rows, only the columns of blocks near area's
// are made, so that a part of a picture cut at its side costs about what it shows.
QImage decodeJpegArea(const QByteArray &data, const QRect &area, DecodeFailure *failure = nullptr);

// Encodes a Format_RGB32 / ARGB32 image (other formats are converted) as a baseline JFIF
// JPEG at quality 1..100 (clamped): chroma halved both ways below 90, kept whole from 90.
// Empty on failure.
QByteArray encodeJpeg(const QImage &image, int quality);

// A JPEG decoded at full size as decodeJpeg decodes it, each row of width Format_RGB32 pixels
// changed in place by edit, and encoded as encodeJpeg(picture, quality) encodes the changed
// picture, byte for byte; a few bands of rows are held at a time, never the picture. The
// calling thread decodes while a thread of the call's own runs edit, row after row, and
// encodes. Empty with failure Unreadable or TooLarge when decodeJpeg would refuse the stream;
// empty with failure None when the encoder fails.
using RowEdit = std::function<void(uchar *row, int width)>;
QByteArray recodeJpeg(const QByteArray &data, int quality, const RowEdit &edit,
                      DecodeFailure *failure = nullptr);

// A quarter turn of a JPEG stream without decoding its picture: the DCT blocks are moved, all
// markers copied. Refused (empty) when the turn would have to drop or move a partial block at
// an edge, when the stream is damaged or not 8-bit, or when it is too large for kMaxDecoderBytes.
// eighth, when given, receives the turned picture at 1/8 scale, made from the lowest terms of the
// blocks as they pass: what decodeJpeg(result, 8) gives (exactly for grey and unhalved
// chroma, else to within a level of rounding), at no second decode. It is null for a colour model
// other than grey or YCbCr (or an unusual sampling), and whenever the turn is refused.
// A turn holds its coefficients (2 bytes a pixel a component) until it ends, then frees them
// unless turns are kept.
enum class QuarterTurn { Clockwise, Anticlockwise };
QByteArray turnJpegLosslessly(const QByteArray &data, QuarterTurn turn, QImage *eighth = nullptr);

// While one lives (on any thread), the coefficient storage of each finished turn waits for the
// next turn on any thread, unless it took more than 256 MB: a batch of turns claims its memory
// from the system once for each turn that ran at the same time, not once a photo. The last to
// end frees what is left; turns still running free theirs as they end.
class KeptTurnStores
{
public:
    KeptTurnStores();
    ~KeptTurnStores();
    KeptTurnStores(const KeptTurnStores &) = delete;
    KeptTurnStores &operator=(const KeptTurnStores &) = delete;
};

// While turns are kept, the same for a turn's photo bytes: keptBytes is an empty array with
// room for a photo, a turn's turned bytes come in one, and keepBytes hands one back, once
// nothing else shares it. Without a KeptTurnStores, an empty array, and the bytes are freed.
QByteArray keptBytes();
void keepBytes(QByteArray bytes);

} // namespace ImageCodec
