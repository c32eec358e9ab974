/*
 * Collects a JPEG's EXIF, GPS and IPTC values through one JpegWrapper and formats them as strings
 * under fixed keys. ReadPhotoItemTags opens the file, then goes through a rule table that pairs a
 * tag with a key and a conversion. convert() formats the numbers with FormatFixed, while text
 * passes through TextFromPicture. The order of the table matters, because the first rule to fill a
 * key keeps it. A value that is absent or converts to nothing leaves its key out of the map.
 */
#include "store/PhotoItemTags.h"

#include "store/JpegWrapper.h"

#include <QStringDecoder>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

enum class Conversion { Text, Aperture, FNumber, FocalLength, FocusDistance, Shutter, Flash, Iso };

struct ExifTagRule
{
    std::uint16_t tag;
    const char *key;
    Conversion conversion;
};

// ApertureValue comes before FNumber: FNumber only fills the key when ApertureValue is absent.
constexpr ExifTagRule exifTagRules[] = {
    {0x010F, "CameraMaker", Conversion::Text},
    {0x0110, "CameraModel", Conversion::Text},
    {0x9202, "Aperture", Conversion::Aperture},
    {0x829D, "Aperture", Conversion::FNumber},
    {0x920A, "FocalLength", Conversion::FocalLength},
    {0x9206, "FocusDistance", Conversion::FocusDistance},
    {0x829A, "ShutterSpeed", Conversion::Shutter},
    {0x9209, "Flash", Conversion::Flash},
    {0x8827, "ISOSpeed", Conversion::Iso},
};

constexpr std::uint16_t TAG_DATE_TIME_ORIGINAL = 0x9003;
constexpr std::uint16_t IPTC_CAPTION = 0x0278;
constexpr std::uint16_t IPTC_KEYWORDS = 0x0219;

// An empty result tells the caller to store nothing. value must hold at least the given number of
// bytes in the file's own byte order, which the reader knows.
QString convert(const JpegWrapper &reader, Conversion conversion, std::uint16_t format,
                const std::uint8_t *value, std::uint32_t bytes)
{
    if (conversion == Conversion::Text)
        return TextFromPicture(reinterpret_cast<const char *>(value), bytes);
    // ConvertAnyFormat is not told the length, so a value shorter than one element of its format
    // is dropped before it is read.
    const int size = JpegWrapper::FormatSize(format);
    if (size == 0 || bytes < std::uint32_t(size))
        return {};
    const double v = reader.ConvertAnyFormat(value, format);
    switch (conversion) {
    // ApertureValue is a logarithm: the f-number is the square root of 2 raised to it, so 4 gives
    // "f 4.0". FNumber below is stored directly.
    case Conversion::Aperture:
        return "f " + FormatFixed(std::pow(1.4142, v), 1);
    case Conversion::FNumber:
        return "f " + FormatFixed(v, 1);
    case Conversion::FocalLength:
        return FormatFixed(v, 1) + " mm";
    case Conversion::FocusDistance:
        return FormatFixed(v, 2) + " m";
    case Conversion::Shutter:
        // Zero is caught here before it can be a divisor. 2 gives "2.00 sec" and 0.004 gives
        // "1/250 sec"; 0.5 itself still becomes "1/2 sec".
        if (v == 0 || v > 0.5)
            return FormatFixed(v, 2) + " sec";
        return "1/" + FormatFixed(1.0 / v, 0) + " sec";
    case Conversion::Flash:
        // Bit 0 says whether the flash fired; the other bits describe its mode and are ignored, so
        // 25 is On and 16 is Off.
        return (std::int64_t(v) & 1) ? QStringLiteral("On") : QStringLiteral("Off");
    case Conversion::Iso:
        return QString::number(std::int64_t(v));
    case Conversion::Text:
        break;
    }
    return {};
}

} // namespace

QString FormatFixed(double value, int decimals)
{
    // to_chars would write "inf" or "nan" for these, which is no number to store.
    if (!std::isfinite(value))
        value = 0;
    // The largest double has 309 digits before the point, so the few decimals asked for in this
    // file fit as well. A request too long for the buffer ends as "0".
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return QStringLiteral("0");
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString TextFromPicture(const char *bytes, qsizetype byteCount)
{
    if (!bytes)
        return {};
    // byteCount must not be negative: the cast would turn it into a huge length.
    const void *nul = std::memchr(bytes, 0, std::size_t(byteCount));
    if (nul)
        byteCount = static_cast<const char *>(nul) - bytes;
    // Stateless makes a sequence cut off at the end count as an error, so a lone E9 byte falls
    // through to Latin-1 and becomes "é". The decoding runs when the result is converted to
    // QString, so hasError() is asked only after that.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes, byteCount));
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes, byteCount);
}

QString CaptureDateFromExif(const char *bytes, unsigned byteCount)
{
    // Some cameras write the 19 characters without their closing NUL.
    const bool terminated = byteCount == 19 || (byteCount >= 20 && bytes && bytes[19] == 0);
    // The length is settled first, so the fixed positions can be read. "2024:05:01 12:30:00"
    // passes and becomes "2024-05-01 12:30:00"; the characters at 4 and 7 are overwritten without
    // being looked at.
    if (!bytes || !terminated || bytes[10] != ' ' || bytes[13] != ':' || bytes[16] != ':')
        return {};
    QByteArray date(bytes, 19);
    date[4] = '-';
    date[7] = '-';
    if (date == "0000-00-00 00:00:00")
        return {};
    return TextFromPicture(date.constData(), date.size());
}

QMap<QString, QString> ReadPhotoItemTags(const FileSource &path, bool *opened)
{
    QMap<QString, QString> values;
    JpegWrapper reader;
    const bool ok = reader.OpenFile(path) == 0;
    if (opened)
        *opened = ok;
    if (!ok)
        return values;
    values.insert(QStringLiteral("Width"), QString::number(reader.Width));
    values.insert(QStringLiteral("Height"), QString::number(reader.Height));

    std::uint16_t format = 0;
    const std::uint8_t *value = nullptr;
    std::uint32_t bytes = 0;
    for (const ExifTagRule &rule : exifTagRules) {
        const QString key = QString::fromLatin1(rule.key);
        // The key is tested before the tag is read. If ApertureValue is present but converts to
        // nothing, the key is still free and FNumber gets its turn.
        if (values.contains(key) || reader.ReadTagValue(rule.tag, &format, &value, &bytes) != 0)
            continue;
        const QString text = convert(reader, rule.conversion, format, value, bytes);
        if (!text.isEmpty())
            values.insert(key, text);
    }
    if (reader.ReadTagValue(TAG_DATE_TIME_ORIGINAL, &format, &value, &bytes) == 0) {
        const QString date = CaptureDateFromExif(reinterpret_cast<const char *>(value), bytes);
        if (!date.isEmpty())
            values.insert(QStringLiteral("CaptureDate"), date);
    }

    // Zero stands for "not given" in the first three, while direction starts at -1 because 0 is a
    // real heading, due north.
    double longitude = 0, latitude = 0, altitude = 0, direction = -1;
    // The walk behind ReadGPSTags also tells whether the file has EXIF data at all.
    reader.ReadGPSTags(&longitude, &latitude, &altitude, &direction);
    // Keeps none of the values it is shown: the walk is made for its return code, and 0 lets the
    // byte order be recorded as CPU.
    struct Probe : TagReadObserver
    {
        bool ExifRead(std::uint16_t, std::uint16_t, const std::uint8_t *, std::uint32_t) override
        {
            return false;
        }
        bool IptcRead(std::uint16_t, const char *) override { return false; }
        bool GpsRead(std::uint16_t, std::uint16_t, const std::uint8_t *, std::uint32_t) override
        {
            return false;
        }
    } probe;
    if (reader.ReadTagValue(&probe) == 0)
        values.insert(QStringLiteral("CPU"),
                      reader.BigEndian ? QStringLiteral("Motorola") : QStringLiteral("Intel"));
    if (longitude != 0)
        values.insert(QStringLiteral("Longitude"), FormatFixed(longitude, 6));
    if (latitude != 0)
        values.insert(QStringLiteral("Latitude"), FormatFixed(latitude, 6));
    if (altitude != 0)
        values.insert(QStringLiteral("Elevation"), FormatFixed(altitude, 1));
    if (direction >= 0)
        values.insert(QStringLiteral("Heading"), FormatFixed(direction, 1));

    QByteArray text;
    if (reader.ReadIPTCTagValue(IPTC_CAPTION, &text) == 0 && !text.isEmpty())
        values.insert(QStringLiteral("Description"),
                      TextFromPicture(text.constData(), text.size()));
    // text may still hold the caption here, so the return code has to be tested before the
    // content.
    if (reader.ReadIPTCTagValue(IPTC_KEYWORDS, &text) == 0 && !text.isEmpty())
        values.insert(QStringLiteral("Keywords"), TextFromPicture(text.constData(), text.size()));
    return values;
}
