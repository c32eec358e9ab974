/*
 * Finds the IPTC caption and keywords of a JPEG by unwrapping three layers: the segments of the
 * file, the Photoshop resource blocks inside an APP13 segment, and the IIM datasets inside the
 * IPTC resource. Each layer checks a stated length against the bytes that remain before using it.
 * A broken file or resource block gives no texts, while a broken dataset list keeps what came
 * before the break. The character set is looked up before any text is decoded with it.
 */
#include "app/package/IptcText.h"

#include <QFile>
#include <QList>
#include <QStringDecoder>
#include <array>

namespace {

// Windows-1252 in 0x80..0x9F; the five unassigned bytes map to their C1 controls.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Bytes outside 0x80..0x9F equal their Unicode code points, so only that range needs the table,
// with 0x80 at index 0. No input fails, which makes this the last resort.
QString fromWindows1252(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text.append(b >= 0x80 && b <= 0x9F ? QChar(kWindows1252High[b - 0x80]) : QChar(b));
    }
    return text;
}

// Stateless makes a sequence cut off at the end an error, rather than a rest kept for a next call.
std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The casts matter where char is signed: a byte such as 0xFF would otherwise widen to a negative
// number and spoil the high bits.
quint16 be16(const char *p)
{
    return static_cast<quint16>((static_cast<unsigned char>(p[0]) << 8) |
                                static_cast<unsigned char>(p[1]));
}

quint32 be32(const char *p)
{
    return (quint32(be16(p)) << 16) | be16(p + 2);
}

struct Dataset
{
    int record;
    int number;
    QByteArray value;
};

// IIM datasets from the first tag marker on; stops at anything that is not a dataset.
QList<Dataset> readDatasets(const QByteArray &iim)
{
    QList<Dataset> found;
    qsizetype at = iim.indexOf('\x1c');
    // Five bytes are the smallest dataset: marker, record, number and a two-byte length.
    while (at >= 0 && at + 5 <= iim.size() && iim[at] == '\x1c') {
        const int record = static_cast<unsigned char>(iim[at + 1]);
        const int number = static_cast<unsigned char>(iim[at + 2]);
        quint64 length = be16(iim.constData() + at + 3);
        qsizetype value = at + 5;
        if (length & 0x8000) {
            // Extended dataset: the low bits count the bytes of the length that follows.
            const qsizetype lengthBytes = qsizetype(length & 0x7FFF);
            // At most four length bytes are taken, so the value built below fits its type. A
            // length of 0x8004 means that four such bytes follow.
            if (lengthBytes > 4 || value + lengthBytes > iim.size())
                break;
            length = 0;
            for (qsizetype i = 0; i < lengthBytes; ++i)
                length = (length << 8) | static_cast<unsigned char>(iim[value + i]);
            value += lengthBytes;
        }
        // value is at most the size here, so the difference cannot be negative before it is made
        // unsigned.
        if (length > quint64(iim.size() - value))
            break;
        found.append({record, number, iim.mid(value, qsizetype(length))});
        at = value + qsizetype(length);
    }
    return found;
}

// The IPTC-NAA resource (0x0404) of a Photoshop image resource block.
std::optional<QByteArray> iptcResource(const QByteArray &payload)
{
    // The explicit size keeps the closing zero byte in the header; a conversion from the literal
    // alone would stop before it.
    static const QByteArray header("Photoshop 3.0\0", 14);
    if (!payload.startsWith(header))
        return std::nullopt;
    qsizetype at = header.size();
    while (at + 12 <= payload.size() && payload.mid(at, 4) == "8BIM") {
        const quint16 id = be16(payload.constData() + at + 4);
        const int nameLength = static_cast<unsigned char>(payload[at + 6]);
        // Signature, id and length byte take 7 bytes. With an empty name the padding adds one, so
        // the size stands at offset 8 and the data at 12, hence the 12 bytes the loop asks for.
        qsizetype sizeAt = at + 6 + 1 + nameLength;
        if ((1 + nameLength) % 2)
            ++sizeAt; // the name, with its length byte, is padded to an even size
        if (sizeAt + 4 > payload.size())
            return std::nullopt;
        const quint32 size = be32(payload.constData() + sizeAt);
        const qsizetype data = sizeAt + 4;
        if (size > quint64(payload.size() - data))
            return std::nullopt;
        if (id == 0x0404)
            return payload.mid(data, qsizetype(size));
        // The data is padded to an even size that the stated size leaves out: 5 bytes of data
        // advance by 6.
        at = data + qsizetype(size) + (size % 2);
    }
    return std::nullopt;
}

} // namespace

// The text ends at its first zero byte. A declared character set is used without a fallback; with
// none recognised, strict UTF-8 is tried first, because Windows-1252 accepts any bytes and would
// hide valid UTF-8.
QString DecodeIptcText(const QByteArray &bytes, const QByteArray &codedCharacterSet)
{
    QByteArray value = bytes;
    if (const qsizetype nul = value.indexOf('\0'); nul >= 0)
        value.truncate(nul);
    // ISO 2022 designations: ESC % G is UTF-8; ESC - A and ESC . A designate ISO 8859-1.
    if (codedCharacterSet.contains("\x1b%G"))
        return QString::fromUtf8(value);
    if (codedCharacterSet.contains("\x1b-A") || codedCharacterSet.contains("\x1b.A"))
        return QString::fromLatin1(value);
    if (std::optional<QString> text = strictUtf8(value))
        return *text;
    return fromWindows1252(value);
}

IptcTexts IptcTextsFromApp13(const QByteArray &payload)
{
    IptcTexts texts;
    const std::optional<QByteArray> iim = iptcResource(payload);
    if (!iim)
        return texts;
    const QList<Dataset> datasets = readDatasets(*iim);
    QByteArray characterSet;
    // A pass of its own, so that the set is known wherever its dataset stands; the last 1:90
    // counts.
    for (const Dataset &dataset : datasets)
        if (dataset.record == 1 && dataset.number == 90)
            characterSet = dataset.value;
    QStringList keywords;
    for (const Dataset &dataset : datasets) {
        if (dataset.record != 2)
            continue;
        // The first caption wins, even an empty one, while keywords are gathered from all their
        // datasets.
        if (dataset.number == 120 && !texts.caption)
            texts.caption = DecodeIptcText(dataset.value, characterSet);
        else if (dataset.number == 25)
            keywords.append(DecodeIptcText(dataset.value, characterSet));
    }
    if (!keywords.isEmpty())
        texts.keywords = keywords.join(QLatin1Char(';'));
    return texts;
}

IptcTexts ReadIptcTexts(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    char marker[2];
    if (file.read(marker, 2) != 2 || marker[0] != '\xff' || marker[1] != '\xd8')
        return {};
    for (;;) {
        char head[4];
        if (file.read(head, 4) != 4 || head[0] != '\xff')
            return {};
        const auto type = static_cast<unsigned char>(head[1]);
        // At the start of scan or the end of the image the header is over.
        if (type == 0xDA || type == 0xD9)
            return {};
        const quint16 length = be16(head + 2);
        // The length counts its own two bytes; a smaller one would send the seek below backwards.
        if (length < 2)
            return {};
        if (type == 0xED) {
            const QByteArray payload = file.read(length - 2);
            if (payload.size() != length - 2)
                return {};
            IptcTexts texts = IptcTextsFromApp13(payload);
            // An APP13 segment without texts does not end the search. Its payload has been read,
            // so the file already stands at the next segment.
            if (texts.caption || texts.keywords)
                return texts;
            continue;
        }
        if (!file.seek(file.pos() + length - 2))
            return {};
    }
}
