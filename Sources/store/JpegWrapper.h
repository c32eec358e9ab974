// Reads the EXIF, IPTC and GPS metadata of a JPEG file without decoding its picture: the
// marker sections up to the start of scan are read once, then queries walk them in memory.
// One reader per thread (the import makes one per file); it holds no shared state.
#pragma once

#include "platform/PackageFile.h"
#include "store/TagReadObserver.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

class JpegWrapper : public TagReadObserver
{
public:
    // TIFF field types.
    enum Format : std::uint16_t {
        FMT_BYTE = 1,
        FMT_STRING = 2,
        FMT_USHORT = 3,
        FMT_ULONG = 4,
        FMT_URATIONAL = 5,
        FMT_SBYTE = 6,
        FMT_UNDEFINED = 7,
        FMT_SSHORT = 8,
        FMT_SLONG = 9,
        FMT_SRATIONAL = 10,
        FMT_SINGLE = 11,
        FMT_DOUBLE = 12,
    };
    static int FormatSize(std::uint16_t format); // 0 for an unknown format

    JpegWrapper();
    ~JpegWrapper() override;
    JpegWrapper(const JpegWrapper &) = delete;
    JpegWrapper &operator=(const JpegWrapper &) = delete;

    // 0 read; -1 missing, unreadable or not a JPEG up to its start of scan; -2 already open.
    // The file is opened by PackageFile: one of an album that is a link, pipe or device is
    // refused (-1).
    int OpenFile(const char *pathUtf8);
    int OpenFile(const FileSource &path);
    void CloseFile();

    // EXIF walk: 0 walked; -1 no observer, no APP1, no "Exif" header or no byte-order mark.
    int ReadTagValue(TagReadObserver *observer);
    // Single-tag query: 0 found, -2 not found.
    int ReadTagValue(std::uint16_t tag, std::uint16_t *format, const std::uint8_t **value,
                     std::uint32_t *byteCount);
    int ReadGPSTagValue(std::uint16_t tag, std::uint16_t *format, const std::uint8_t **value,
                        std::uint32_t *byteCount);
    // IPTC walk: 0 walked; -1 no observer or no APP13.
    int ReadIPTCTagValue(TagReadObserver *observer);
    // Single-dataset query (0x0219 gives the keywords joined by ";"): 0 found, -2 not found.
    int ReadIPTCTagValue(std::uint16_t dataset, QByteArray *text);

    // 1 when the EXIF data has a GPS directory, else 0. West, south and below sea level are
    // negative; the direction is -1 when absent. A position or value whose rationals have a
    // zero denominator reads as absent (0, or -1 for the direction).
    int ReadGPSTags(double *longitude, double *latitude, double *altitude, double *direction);
    int ReadGPSTags(double *longitude, double *latitude, double *altitude);

    // Byte-order helpers over value bytes (in the order of the last EXIF walk).
    int Get16u(const std::uint8_t *p) const;
    static int Get16m(const std::uint8_t *p);
    std::int32_t Get32s(const std::uint8_t *p) const;
    std::uint32_t Get32u(const std::uint8_t *p) const;
    // 0 when the denominator is 0.
    double GetURational(const std::uint8_t *p) const;
    double GetSRational(const std::uint8_t *p) const;
    double ConvertAnyFormat(const std::uint8_t *p, std::uint16_t format) const;
    static double ConvertDegree(double degrees, double minutes, double seconds);

    // 0 and the index of the kept section with the marker; -1 when none is kept.
    int GetSectionIndex(std::uint8_t marker, int *index) const;

    // TagReadObserver: the reader's own single-tag queries.
    bool ExifRead(std::uint16_t tag, std::uint16_t format, const std::uint8_t *value,
                  std::uint32_t byteCount) override;
    bool IptcRead(std::uint16_t dataset, const char *text) override;
    bool GpsRead(std::uint16_t tag, std::uint16_t format, const std::uint8_t *value,
                 std::uint32_t byteCount) override;

    int Height = 0;
    int Width = 0;
    bool IsColor = false;
    int Process = 0;
    bool BigEndian = false;

    bool isOpen() const { return open; }
    // Bytes taken from disk by the last OpenFile (never more than the sections up to the scan).
    qint64 bytesRead() const { return bytesFromDisk; }
    const std::uint8_t *thumbnail() const { return thumbnailPointer; }
    std::uint32_t thumbnailSize() const { return thumbnailLength; }

private:
    struct Section
    {
        QByteArray data; // the two length bytes, then the payload
        std::uint8_t marker = 0;
        std::uint32_t size = 0;
    };
    struct Walk;
    struct DirectoryEntry
    {
        std::uint16_t tag = 0, format = 0;
        const std::uint8_t *value = nullptr;
        std::uint32_t byteCount = 0;
    };
    // False for an entry to skip: unknown format, or a value outside the TIFF data.
    bool decodeEntry(const Walk &walk, const std::uint8_t *at, DirectoryEntry *entry) const;

    void process_SOFn(const std::uint8_t *data, std::uint32_t size, std::uint8_t marker);
    const Section *firstSection(std::uint8_t marker) const;
    void walkDirectory(Walk &walk, std::uint64_t start, int level);
    void walkGpsDirectory(Walk &walk, std::uint64_t start);
    void clearGpsResults();

    QString filePath;
    qint64 modificationTime = 0;
    qint64 fileSize = 0;
    qint64 bytesFromDisk = 0;
    bool open = false;
    Section app1;
    Section app13;
    const std::uint8_t *thumbnailPointer = nullptr;
    std::uint32_t thumbnailLength = 0;

    // The running single query; no tag means every entry reaches the callbacks unmatched.
    std::optional<std::uint16_t> queryTag;
    std::uint16_t queryFormat = 0;
    const std::uint8_t *queryValue = nullptr;
    std::uint32_t queryByteCount = 0;
    bool queryFound = false;
    QByteArray queryText;

    bool gpsFound = false;
    double gpsLongitude = 0, gpsLatitude = 0, gpsAltitude = 0, gpsDirection = -1;
    char gpsLongitudeRef = 0, gpsLatitudeRef = 0;
    std::uint8_t gpsAltitudeRef = 0;
    bool gpsPositionBroken = false;
};

// The EXIF orientation of a JPEG file, 1 to 8; 1 when the file cannot be read or holds none.
int GetEXIFRotation(const FileSource &path);
