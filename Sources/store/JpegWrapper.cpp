/*
 * Reads the marker sections of a JPEG up to its start of scan, then answers metadata queries from
 * the bytes it kept. OpenFile stores one APP1 and one APP13 section and takes the picture size
 * from the frame header. The EXIF walk follows TIFF directories inside APP1, the IPTC walk follows
 * datasets inside APP13, and both hand each value to an observer that can stop them. For single
 * queries and GPS results the reader is its own observer: it sets queryTag, runs a walk and
 * collects what its callbacks stored. EXIF values are pointers into the kept section, so they must
 * be used before CloseFile.
 */
#include "store/JpegWrapper.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

constexpr std::uint8_t M_SOS = 0xDA;
constexpr std::uint8_t M_EOI = 0xD9;
constexpr std::uint8_t M_APP1 = 0xE1;
constexpr std::uint8_t M_APP13 = 0xED;
// Counts the 0xFF that introduces the marker as well, so six in a row are accepted and a seventh
// ends the read.
constexpr int MaxFillBytes = 6;
constexpr int MaxDirectoryLevel = 5;

// A crafted directory tree may fan out or link back on itself; real files stay far below
// these, and every walk's work is bounded by them.
constexpr std::size_t MaxDirectoriesPerWalk = 256;
constexpr std::size_t MaxEntriesPerWalk = 8192;

constexpr std::uint16_t TAG_EXIF_IFD = 0x8769;
constexpr std::uint16_t TAG_GPS_IFD = 0x8825;
constexpr std::uint16_t TAG_THUMBNAIL_OFFSET = 0x0201;
constexpr std::uint16_t TAG_THUMBNAIL_LENGTH = 0x0202;
constexpr std::uint16_t TAG_ORIENTATION = 0x0112;

constexpr std::uint16_t GPS_LATITUDE_REF = 0x0001;
constexpr std::uint16_t GPS_LATITUDE = 0x0002;
constexpr std::uint16_t GPS_LONGITUDE_REF = 0x0003;
constexpr std::uint16_t GPS_LONGITUDE = 0x0004;
constexpr std::uint16_t GPS_ALTITUDE_REF = 0x0005;
constexpr std::uint16_t GPS_ALTITUDE = 0x0006;
constexpr std::uint16_t GPS_IMG_DIRECTION = 0x0011;

constexpr std::uint16_t IPTC_KEYWORDS = 0x0219;
constexpr std::uint16_t IPTC_SUPPLEMENTAL_CATEGORY = 0x0214;

// Bytes per value, indexed by the Format numbers: FMT_URATIONAL is 5 and takes 8 bytes, two 32-bit
// halves. Index 0 is no type and has size 0.
constexpr int formatSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

bool isStartOfFrame(std::uint8_t marker)
{
    // C4, C8 and CC are left out of the range because they do not start a frame: C4 holds Huffman
    // tables and CC arithmetic coding conditions.
    switch (marker) {
    case 0xC0:
    case 0xC1:
    case 0xC2:
    case 0xC3:
    case 0xC5:
    case 0xC6:
    case 0xC7:
    case 0xC9:
    case 0xCA:
    case 0xCB:
    case 0xCD:
    case 0xCE:
    case 0xCF:
        return true;
    default:
        return false;
    }
}

// Reads exactly what it is asked for, so that nothing past the sections is taken from disk.
class FileReader
{
public:
    explicit FileReader(int fd) : fd(fd) {}
    bool read(void *into, std::size_t n)
    {
        auto *p = static_cast<char *>(into);
        while (n > 0) {
            // One read may return fewer bytes than asked for, so the loop goes on until n is used
            // up; end of file or an error makes the whole read fail.
            const ssize_t got = ::read(fd, p, n);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            p += got;
            n -= std::size_t(got);
            // Counted per partial read, so bytes taken before a failure are included.
            count += got;
        }
        return true;
    }
    bool byte(std::uint8_t *b) { return read(b, 1); }
    bool skip(std::uint64_t n, qint64 fileSize)
    {
        const off_t here = ::lseek(fd, 0, SEEK_CUR);
        // Seeking past the end of a file succeeds, so this check is what detects a section that
        // claims more bytes than the file has. Skipped bytes are not added to count.
        if (here < 0 || std::uint64_t(here) + n > std::uint64_t(fileSize))
            return false;
        return ::lseek(fd, off_t(n), SEEK_CUR) >= 0;
    }
    qint64 count = 0;

private:
    int fd;
};

} // namespace

// The state of one EXIF walk, shared by its main, nested and GPS directories, so the limits apply
// to the whole walk and not to each directory. It lives only as long as the ReadTagValue call that
// made it.
struct JpegWrapper::Walk
{
    TagReadObserver *observer = nullptr;
    const std::uint8_t *tiff = nullptr;
    std::uint64_t length = 0;
    // Start offsets of the directories entered so far, relative to tiff.
    std::unordered_set<std::uint64_t> visited;
    std::size_t entries = 0;
    bool exhausted = false;
    std::uint64_t thumbOffset = 0, thumbLength = 0;
    bool haveThumbOffset = false, haveThumbLength = false;

    // False once a directory was seen before or the walk has done its share of work.
    bool enter(std::uint64_t start)
    {
        if (exhausted || visited.size() >= MaxDirectoriesPerWalk)
            return false;
        // insert reports false for an offset already present, which breaks loops made by
        // directories that point at each other.
        return visited.insert(start).second;
    }
    bool countEntry()
    {
        // The flag outlasts this directory: enter checks it too, so no further directory is
        // started once the entry limit is passed.
        if (++entries > MaxEntriesPerWalk)
            exhausted = true;
        return !exhausted;
    }
};

int JpegWrapper::FormatSize(std::uint16_t format)
{
    // An unknown format gives 0, which decodeEntry takes as the sign to skip the entry.
    return format < 13 ? formatSizes[format] : 0;
}

JpegWrapper::JpegWrapper() = default;

JpegWrapper::~JpegWrapper()
{
    CloseFile();
}

int JpegWrapper::OpenFile(const char *pathUtf8)
{
    if (!pathUtf8)
        return open ? -2 : -1;
    return OpenFile(FileSource(QString::fromUtf8(pathUtf8)));
}

int JpegWrapper::OpenFile(const FileSource &path)
{
    if (open)
        return -2;
    filePath = path.path;
    bytesFromDisk = 0;
    // Non-blocking, a regular file only: a FIFO given as a photo can never stall the import.
    const int fd = PackageFile::open(path).release();
    if (fd < 0)
        return -1;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    modificationTime = qint64(st.st_mtime);
    // The size is the limit for skip below.
    fileSize = qint64(st.st_size);

    FileReader in(fd);
    // Stays -1 unless the loop reaches a start of scan, so each break on damage or a short file
    // reports failure without setting anything.
    int result = -1;
    std::uint8_t soi[2];
    if (in.read(soi, 2) && soi[0] == 0xFF && soi[1] == 0xD8) {
        for (;;) {
            std::uint8_t marker = 0;
            int fill = 0;
            bool ok = in.byte(&marker);
            while (ok && marker == 0xFF) {
                if (++fill > MaxFillBytes) {
                    ok = false;
                    break;
                }
                ok = in.byte(&marker);
            }
            // An end of image before any scan means there is no picture, and the open fails.
            if (!ok || marker == M_EOI)
                break;
            if (marker == M_SOS) {
                result = 0;
                break;
            }
            std::uint8_t lengthBytes[2];
            if (!in.read(lengthBytes, 2))
                break;
            // Big-endian as in all JPEG fields, and counting its own two bytes, so less than 2
            // cannot be valid.
            const std::uint32_t length = std::uint32_t(lengthBytes[0]) << 8 | lengthBytes[1];
            if (length < 2)
                break;
            Section *keep = nullptr;
            // Marker 0 means the slot is still free, so the first section of each marker is kept
            // and later ones are skipped like any other.
            if (marker == M_APP1 && app1.marker == 0)
                keep = &app1;
            else if (marker == M_APP13 && app13.marker == 0)
                keep = &app13;
            if (keep || isStartOfFrame(marker)) {
                // The buffer begins with the two length bytes, so the payload starts at index 2.
                // process_SOFn and both walks rely on that.
                QByteArray data(qsizetype(length), Qt::Uninitialized);
                auto *bytes = reinterpret_cast<std::uint8_t *>(data.data());
                bytes[0] = lengthBytes[0];
                bytes[1] = lengthBytes[1];
                // The slot is filled only after a complete read, so a truncated section never ends
                // up in it.
                if (!in.read(bytes + 2, length - 2))
                    break;
                if (keep) {
                    keep->data = std::move(data);
                    keep->marker = marker;
                    keep->size = length;
                } else {
                    process_SOFn(bytes, length, marker);
                }
            } else if (!in.skip(length - 2, fileSize)) {
                break;
            }
        }
    }
    // All breaks above lead here, so the count is recorded and the descriptor closed on failure as
    // well.
    bytesFromDisk = in.count;
    ::close(fd);
    if (result == 0)
        open = true;
    return result;
}

// Frees the section bytes, so value pointers from queries and the thumbnail pointer become
// invalid. The count of bytes read is left alone and can still be asked for afterwards.
void JpegWrapper::CloseFile()
{
    app1 = Section();
    app13 = Section();
    filePath.clear();
    modificationTime = 0;
    fileSize = 0;
    Height = Width = 0;
    IsColor = false;
    Process = 0;
    thumbnailPointer = nullptr;
    thumbnailLength = 0;
    queryTag.reset();
    queryValue = nullptr;
    queryFound = false;
    open = false;
}

void JpegWrapper::process_SOFn(const std::uint8_t *data, std::uint32_t size, std::uint8_t marker)
{
    // The last byte used is index 7. With the length bytes at 0 and 1 and the sample precision at
    // 2, height is at 3, width at 5 and the component count at 7.
    if (size < 8)
        return;
    Height = Get16m(data + 3);
    Width = Get16m(data + 5);
    IsColor = data[7] == 3;
    // The marker itself tells the coding process, such as 0xC0 for baseline and 0xC2 for
    // progressive.
    Process = marker;
}

const JpegWrapper::Section *JpegWrapper::firstSection(std::uint8_t marker) const
{
    if (app1.marker == marker)
        return &app1;
    if (app13.marker == marker)
        return &app13;
    return nullptr;
}

int JpegWrapper::GetSectionIndex(std::uint8_t marker, int *index) const
{
    const Section *section = firstSection(marker);
    if (!section)
        return -1;
    // The index names the slot and not the position in the file: APP1 is 0 and APP13 is 1 in
    // whichever order they were read.
    if (index)
        *index = section == &app1 ? 0 : 1;
    return 0;
}

// --- byte order ---------------------------------------------------------------------------

int JpegWrapper::Get16u(const std::uint8_t *p) const
{
    // BigEndian comes from the last EXIF walk, so this is meaningful only after one. Bytes 01 02
    // give 258 in big-endian and 513 in little-endian order.
    return BigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
}

// For fields of the JPEG format itself, which are big-endian whatever order the EXIF data uses.
int JpegWrapper::Get16m(const std::uint8_t *p)
{
    return p[0] << 8 | p[1];
}

std::uint32_t JpegWrapper::Get32u(const std::uint8_t *p) const
{
    if (BigEndian)
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
               p[3];
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

std::int32_t JpegWrapper::Get32s(const std::uint8_t *p) const
{
    return std::int32_t(Get32u(p));
}

double JpegWrapper::GetURational(const std::uint8_t *p) const
{
    // The numerator comes first and the denominator four bytes later, so p needs 8 readable bytes.
    const std::uint32_t den = Get32u(p + 4);
    return den == 0 ? 0.0 : double(Get32u(p)) / double(den);
}

double JpegWrapper::GetSRational(const std::uint8_t *p) const
{
    const std::int32_t den = Get32s(p + 4);
    return den == 0 ? 0.0 : double(Get32s(p)) / double(den);
}

// Converts the first value only, so a caller with several steps p itself. At least
// FormatSize(format) bytes must be readable at p; text and undefined data give 0.
double JpegWrapper::ConvertAnyFormat(const std::uint8_t *p, std::uint16_t format) const
{
    switch (format) {
    case FMT_BYTE:
        return p[0];
    case FMT_SBYTE:
        return std::int8_t(p[0]);
    case FMT_USHORT:
        return Get16u(p);
    case FMT_SSHORT:
        // Narrowing to 16 bits restores the sign: 0xFFFE becomes -2 and not 65534.
        return std::int16_t(Get16u(p));
    case FMT_ULONG:
        return Get32u(p);
    case FMT_SLONG:
        return Get32s(p);
    case FMT_URATIONAL:
        return GetURational(p);
    case FMT_SRATIONAL:
        return GetSRational(p);
    case FMT_SINGLE: {
        const std::uint32_t bits = Get32u(p);
        float f;
        // Copying the bits reinterprets them as a float without breaking the aliasing rules.
        std::memcpy(&f, &bits, 4);
        return f;
    }
    case FMT_DOUBLE: {
        // Get32u orders the bytes within each half, but the order of the two halves also depends
        // on the byte order and is chosen here.
        const std::uint64_t hi = Get32u(p + (BigEndian ? 0 : 4));
        const std::uint64_t lo = Get32u(p + (BigEndian ? 4 : 0));
        const std::uint64_t bits = hi << 32 | lo;
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    default:
        return 0;
    }
}

double JpegWrapper::ConvertDegree(double degrees, double minutes, double seconds)
{
    // 48 degrees, 51 minutes and 30 seconds give 48 + 0.85 + 0.00833, about 48.8583.
    return degrees + minutes / 60.0 + seconds / 3600.0;
}

// --- EXIF walk -----------------------------------------------------------------------------

int JpegWrapper::ReadTagValue(TagReadObserver *observer)
{
    gpsFound = false;
    if (!observer || app1.marker != M_APP1)
        return -1;
    const auto *buffer = reinterpret_cast<const std::uint8_t *>(app1.data.constData());
    const std::uint64_t size = std::uint64_t(app1.data.size());
    // Ten bytes cover the length field, the six identifier bytes and the two byte-order bytes that
    // are read next.
    if (size < 8 + 2 || std::memcmp(buffer + 2, "Exif\0\0", 6) != 0)
        return -1;
    Walk walk;
    walk.observer = observer;
    // Offsets in EXIF data count from the byte-order mark, which lies at index 8 of the section.
    walk.tiff = buffer + 8;
    walk.length = size - 8;
    if (walk.tiff[0] == 'I' && walk.tiff[1] == 'I')
        BigEndian = false;
    else if (walk.tiff[0] == 'M' && walk.tiff[1] == 'M')
        BigEndian = true;
    else
        return -1;
    // The first directory's offset is in bytes 4 to 7 of the TIFF header. Shorter data has no
    // directory to walk but still returns 0.
    if (walk.length >= 8)
        walkDirectory(walk, Get32u(walk.tiff + 4), 0);
    // Both entries can appear in either order, so they are combined only after the walk. The
    // length is cut to the data: offset 1000 and length 5000 in 4000 bytes leave 3000.
    if (walk.haveThumbOffset && walk.haveThumbLength && walk.thumbOffset < walk.length) {
        thumbnailPointer = walk.tiff + walk.thumbOffset;
        thumbnailLength = std::uint32_t(std::min(walk.thumbLength, walk.length - walk.thumbOffset));
    }
    return 0;
}

// Decodes one 12-byte entry: tag, format, value count, then the value or its offset. The caller
// must have checked that all 12 bytes lie inside the data.
bool JpegWrapper::decodeEntry(const Walk &walk, const std::uint8_t *at, DirectoryEntry *entry) const
{
    entry->tag = std::uint16_t(Get16u(at));
    entry->format = std::uint16_t(Get16u(at + 2));
    const int size = FormatSize(entry->format);
    if (size == 0)
        return false;
    // The count is a full 32-bit number, so the product is formed in 64 bits, where it cannot
    // wrap.
    const std::uint64_t bytes = std::uint64_t(Get32u(at + 4)) * std::uint64_t(size);
    entry->value = at + 8;
    // Up to 4 bytes sit in the entry itself. Three FMT_USHORT values take 6, so the field holds an
    // offset to them instead.
    if (bytes > 4) {
        const std::uint64_t offset = Get32u(at + 8);
        // Comparing with what is left after offset avoids a sum, and testing offset first keeps
        // the subtraction from wrapping.
        if (offset > walk.length || bytes > walk.length - offset)
            return false;
        entry->value = walk.tiff + offset;
    }
    entry->byteCount = std::uint32_t(bytes);
    return true;
}

void JpegWrapper::walkDirectory(Walk &walk, std::uint64_t start, int level)
{
    // enter comes last because it records the directory: one refused for its depth or position is
    // not marked as visited.
    if (level >= MaxDirectoryLevel || start + 2 > walk.length || !walk.enter(start))
        return;
    const std::uint8_t *tiff = walk.tiff;
    const std::uint64_t entries = std::uint64_t(Get16u(tiff + start));
    const std::uint64_t end = start + 2 + 12 * entries;
    bool readLink;
    // The link to the next directory takes 4 bytes, but may be missing when the data ends right
    // after the entries or 2 bytes later. Two entries at offset 8 end at 34: 38 or more bytes have
    // a link, 34 or 36 have none, and other lengths reject the whole directory before an entry is
    // reported.
    if (end + 4 <= walk.length)
        readLink = true;
    else if (end == walk.length || end + 2 == walk.length)
        readLink = false;
    else
        return;

    for (std::uint64_t i = 0; i < entries; ++i) {
        if (!walk.countEntry())
            return;
        DirectoryEntry e;
        // A bad entry is passed over alone; the fixed 12-byte step still finds the next one.
        if (!decodeEntry(walk, tiff + start + 2 + 12 * i, &e))
            continue;
        // A false answer ends this directory and its link, but a directory that led here goes on
        // with its next entry.
        if (!walk.observer->ExifRead(e.tag, e.format, e.value, e.byteCount))
            return;
        const std::uint16_t format = e.format, tag = e.tag;
        const std::uint8_t *value = e.value;
        const std::uint32_t bytes = e.byteCount;
        // Inline values pass decodeEntry even with a count of 0, so the byte count is checked
        // before a number is read.
        const bool isLong = (format == FMT_ULONG || format == FMT_SLONG) && bytes >= 4;
        const bool isShort = format == FMT_USHORT && bytes >= 2;
        const std::uint64_t number = isLong ? Get32u(value) : isShort ? Get16u(value) : 0;
        switch (tag) {
        case TAG_GPS_IFD:
            // An offset that is not a 32-bit integer is ignored instead of being followed as 0.
            if (isLong)
                walkGpsDirectory(walk, number);
            break;
        case TAG_EXIF_IFD:
            if (isLong)
                walkDirectory(walk, number, level + 1);
            break;
        case TAG_THUMBNAIL_OFFSET:
            walk.thumbOffset = number;
            // A value of another type clears the flag, so its placeholder 0 is not used as an
            // offset.
            walk.haveThumbOffset = isLong || isShort;
            break;
        case TAG_THUMBNAIL_LENGTH:
            walk.thumbLength = number;
            walk.haveThumbLength = isLong || isShort;
            break;
        default:
            break;
        }
    }
    if (readLink) {
        const std::uint64_t link = Get32u(tiff + end);
        // Zero marks the end of the chain. Each link raises the level just as nesting does, so at
        // most five directories follow one another on a path.
        if (link != 0 && link < walk.length)
            walkDirectory(walk, link, level + 1);
    }
}

void JpegWrapper::walkGpsDirectory(Walk &walk, std::uint64_t start)
{
    // Shares the visited set with walkDirectory, so an offset already walked as an ordinary
    // directory is not read again as GPS data.
    if (start + 2 > walk.length || !walk.enter(start))
        return;
    // Set before any entry is read, so an empty GPS directory also counts as present.
    gpsFound = true;
    const std::uint64_t entries = std::uint64_t(Get16u(walk.tiff + start));
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t at = start + 2 + 12 * i;
        // Checked per entry, unlike walkDirectory: a GPS directory cut short still delivers the
        // entries that fit.
        if (at + 12 > walk.length || !walk.countEntry())
            return;
        DirectoryEntry e;
        if (!decodeEntry(walk, walk.tiff + at, &e))
            continue;
        if (!walk.observer->GpsRead(e.tag, e.format, e.value, e.byteCount))
            return;
    }
}

// --- IPTC walk -----------------------------------------------------------------------------

int JpegWrapper::ReadIPTCTagValue(TagReadObserver *observer)
{
    if (!observer || app13.marker != M_APP13)
        return -1;
    const auto *buffer = reinterpret_cast<const std::uint8_t *>(app13.data.constData());
    const std::size_t size = std::size_t(app13.data.size());
    std::size_t pos = 0;
    // The datasets may lie behind other data in the section, so the walk starts at the first 1C 02
    // pair, the start of a record 2 dataset.
    while (pos + 1 < size && !(buffer[pos] == 0x1C && buffer[pos + 1] == 0x02))
        ++pos;
    QByteArray keywords;
    QByteArray text;
    // Each dataset has a 5-byte header: 1C, record, dataset number and a two-byte length. Anything
    // that does not begin with 1C ends the walk.
    while (pos + 5 <= size && buffer[pos] == 0x1C) {
        // Record and dataset number are joined into one key, so 02 19 gives 0x0219, the keywords.
        const auto number = std::uint16_t(buffer[pos + 1] << 8 | buffer[pos + 2]);
        const std::size_t length = std::size_t(buffer[pos + 3]) << 8 | buffer[pos + 4];
        if (pos + 5 + length > size)
            break;
        text = QByteArray(reinterpret_cast<const char *>(buffer + pos + 5), qsizetype(length));
        pos += 5 + length;
        // Every keyword is a dataset of its own, so they are collected and reported once after the
        // loop, as in "sea;boat".
        if (number == IPTC_KEYWORDS) {
            if (!keywords.isEmpty())
                keywords += ';';
            keywords += text.constData(); // up to an embedded NUL, as a C string
        } else if (number != IPTC_SUPPLEMENTAL_CATEGORY) {
            if (!observer->IptcRead(number, text.constData()))
                return 0;
        }
    }
    // Sent even when no keyword was found, so an observer that lets the walk finish gets this call
    // with an empty text.
    observer->IptcRead(IPTC_KEYWORDS, keywords.constData());
    return 0;
}

int JpegWrapper::ReadIPTCTagValue(std::uint16_t dataset, QByteArray *text)
{
    queryTag = dataset;
    queryFound = false;
    queryText.clear();
    // The return value is not needed: a walk that could not start leaves queryFound false and
    // gives -2 below.
    ReadIPTCTagValue(this);
    const bool found = queryFound;
    if (found && text)
        *text = queryText;
    // Clearing the tag matters for later walks, because a tag left set would make the callbacks
    // match it again.
    queryTag.reset();
    queryFound = false;
    queryText.clear();
    return found ? 0 : -2;
}

// --- single queries ------------------------------------------------------------------------

int JpegWrapper::ReadTagValue(std::uint16_t tag, std::uint16_t *format, const std::uint8_t **value,
                              std::uint32_t *byteCount)
{
    queryTag = tag;
    queryFound = false;
    // Besides finding the tag, this walk sets the byte order the caller needs to read the value.
    ReadTagValue(this);
    const bool found = queryFound;
    if (found) {
        if (format)
            *format = queryFormat;
        // Points into the kept APP1 bytes and is not a copy, so it is valid until CloseFile.
        if (value)
            *value = queryValue;
        if (byteCount)
            *byteCount = queryByteCount;
    }
    queryTag.reset();
    queryFound = false;
    queryValue = nullptr;
    return found ? 0 : -2;
}

int JpegWrapper::ReadGPSTagValue(std::uint16_t tag, std::uint16_t *format,
                                 const std::uint8_t **value, std::uint32_t *byteCount)
{
    // One walk visits GPS directories too, and GpsRead passes a match on to ExifRead, so the same
    // query serves both.
    return ReadTagValue(tag, format, value, byteCount);
}

// Answers true to go on and false to stop, so the first match ends the directory it was found in.
bool JpegWrapper::ExifRead(std::uint16_t tag, std::uint16_t format, const std::uint8_t *value,
                           std::uint32_t byteCount)
{
    if (!queryTag || *queryTag != tag)
        return true;
    queryFormat = format;
    queryValue = value;
    queryByteCount = byteCount;
    queryFound = true;
    return false;
}

bool JpegWrapper::IptcRead(std::uint16_t dataset, const char *text)
{
    if (!queryTag || *queryTag != dataset)
        return true;
    // Copied because the text belongs to a buffer local to the IPTC walk.
    queryText = QByteArray(text);
    queryFound = true;
    return false;
}

bool JpegWrapper::GpsRead(std::uint16_t tag, std::uint16_t format, const std::uint8_t *value,
                          std::uint32_t byteCount)
{
    // A GPS tag that is being queried goes to the query result; the others fall through and update
    // the gps fields.
    if (queryTag && *queryTag == tag)
        return ExifRead(tag, format, value, byteCount);

    auto rational = [&](int index, bool *broken) {
        const std::uint8_t *p = value + 8 * index;
        // GetURational gives 0 for a zero denominator, which looks like a real 0, so the
        // denominator is tested on its own.
        if (Get32u(p + 4) == 0)
            *broken = true;
        return GetURational(p);
    };
    const bool isRational = format == FMT_URATIONAL;
    switch (tag) {
    case GPS_LATITUDE_REF:
        if (byteCount >= 1)
            gpsLatitudeRef = char(value[0]);
        break;
    case GPS_LONGITUDE_REF:
        if (byteCount >= 1)
            gpsLongitudeRef = char(value[0]);
        break;
    case GPS_ALTITUDE_REF:
        if (byteCount >= 1)
            gpsAltitudeRef = value[0];
        break;
    case GPS_LATITUDE:
    case GPS_LONGITUDE: {
        // Degrees, minutes and seconds are three rationals of 8 bytes, 24 in all.
        if (!isRational || byteCount < 24)
            break;
        bool broken = false;
        const double degrees =
            ConvertDegree(rational(0, &broken), rational(1, &broken), rational(2, &broken));
        // Latitude and longitude share the flag, so one bad part discards the whole position in
        // ReadGPSTags.
        gpsPositionBroken = gpsPositionBroken || broken;
        (tag == GPS_LATITUDE ? gpsLatitude : gpsLongitude) = degrees;
        break;
    }
    case GPS_ALTITUDE:
        if (isRational && byteCount >= 8)
            gpsAltitude = GetURational(value);
        break;
    case GPS_IMG_DIRECTION:
        // With a zero denominator the field keeps its -1, since 0 would be a valid direction.
        if (isRational && byteCount >= 8 && Get32u(value + 4) != 0)
            gpsDirection = GetURational(value);
        break;
    default:
        break;
    }
    return true;
}

void JpegWrapper::clearGpsResults()
{
    gpsFound = false;
    gpsLongitude = gpsLatitude = gpsAltitude = 0;
    gpsDirection = -1;
    gpsLongitudeRef = gpsLatitudeRef = 0;
    gpsAltitudeRef = 0;
    gpsPositionBroken = false;
}

int JpegWrapper::ReadGPSTags(double *longitude, double *latitude, double *altitude,
                             double *direction)
{
    clearGpsResults();
    // Without a tag GpsRead matches nothing and stores each GPS value it knows, which is what this
    // call collects.
    queryTag.reset();
    ReadTagValue(static_cast<TagReadObserver *>(this));
    double lon = gpsLongitude, lat = gpsLatitude;
    // The signs are applied after the walk because a reference entry may come before or after its
    // value.
    if (gpsPositionBroken)
        lon = lat = 0;
    if (gpsLongitudeRef == 'W')
        lon = -lon;
    if (gpsLatitudeRef == 'S')
        lat = -lat;
    if (longitude)
        *longitude = lon;
    if (latitude)
        *latitude = lat;
    // Reference 1 means below sea level, so a stored 12 is returned as -12.
    if (altitude)
        *altitude = gpsAltitudeRef == 1 ? -gpsAltitude : gpsAltitude;
    if (direction)
        *direction = gpsDirection;
    return gpsFound ? 1 : 0;
}

int JpegWrapper::ReadGPSTags(double *longitude, double *latitude, double *altitude)
{
    return ReadGPSTags(longitude, latitude, altitude, nullptr);
}

int GetEXIFRotation(const FileSource &path)
{
    JpegWrapper reader;
    if (reader.OpenFile(path) != 0)
        return 1;
    std::uint16_t format = 0;
    const std::uint8_t *value = nullptr;
    std::uint32_t bytes = 0;
    int rotation = 1;
    // The found value is used only when it is a 16-bit number with both bytes present; otherwise
    // the rotation stays 1.
    if (reader.ReadTagValue(TAG_ORIENTATION, &format, &value, &bytes) == 0 && bytes >= 2 &&
        format == JpegWrapper::FMT_USHORT) {
        // Must happen before CloseFile, which frees the bytes value points to, and through the
        // same reader, which knows their byte order.
        rotation = reader.Get16u(value);
        if (rotation < 1 || rotation > 8)
            rotation = 1;
    }
    reader.CloseFile();
    return rotation;
}
