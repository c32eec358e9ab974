/*
 * Fetches the log memory of the connected logger and renders it as NMEA text. DUMP_DB fills a
 * buffer, btcd110RingOrder lists its filled records from the oldest on, and each is decoded and
 * written as a GGA and an RMC sentence. WP_BTCD110_DUMP_DB runs this chain; it needs dump mode to
 * be entered beforehand and shares the connection state of photoTrackrState() with the transfer.
 * The text file is written only after a complete transfer.
 */
#include "geo/loggers/PhotoTrackrLogDump.h"

#include "geo/loggers/LoggerTrace.h"
#include "geo/loggers/PhotoTrackrProtocol.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kHeaderGGA[] =
    "Tag,$GPGGA,UTC(hhmmss.sss),Latitude,N/S,Longitude,E/W,Fix quality,Fix quality,Horizontal "
    "dilution of position,Altitude,Height of geoid,,Checksum\r\n";
constexpr char kHeaderRMC[] = "Tag,$GPRMC,UTC(hhmmss.sss),A,Latitude,N/S,Longitude,E/W,Speed("
                              "knots),Course(degrees),Date(ddmmyy),,Checksum\r\n";

// Little-endian, put together byte by byte, so the record needs no alignment. The casts come
// before the shifts to keep the top byte out of a sign bit.
std::uint32_t word(const std::uint8_t *bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// Does not check the index; callers must stay below the number of whole records in the memory.
const std::uint8_t *recordAt(QByteArrayView memory, int index)
{
    return reinterpret_cast<const std::uint8_t *>(memory.data()) + index * kBTCD110RecordSize;
}

// Builds one sentence in a fixed buffer: a megabyte log has half a million records, so the
// text is written without a heap allocation per field.
class SentenceWriter
{
public:
    void text(const char *chars)
    {
        while (*chars)
            put(*chars++);
    }
    // The width is a minimum: 7 in width 2 gives "07", and a longer number is not cut. Digits are
    // produced from the last one on, hence the reversed buffer; the do loop makes 0 print as "0".
    void digits(std::uint32_t value, int width)
    {
        char reversed[12];
        int count = 0;
        do {
            reversed[count++] = char('0' + value % 10);
            value /= 10;
        } while (value > 0 && count < 12);
        for (int pad = count; pad < width; ++pad)
            put('0');
        while (count > 0)
            put(reversed[--count]);
    }
    void number(int value)
    {
        if (value < 0)
            put('-');
        digits(std::uint32_t(value < 0 ? -value : value), 1);
    }
    // Fills a column of three characters with dashes on the left: 5 gives "--5", 99 gives "-99",
    // 254 stays "254". The "-99" that the GPX conversion looks for is therefore tag 99 and not a
    // negative number.
    void tag(int value)
    {
        if (value == 0xFF) {
            text("---");
            return;
        }
        const int width = value >= 100 ? 3 : value >= 10 ? 2 : 1;
        for (int pad = width; pad < 3; ++pad)
            put('-');
        digits(std::uint32_t(value), 1);
    }
    // The last four digits are decimals of a minute. With three degree digits 51234567 becomes
    // "05123.4567", which is 51 degrees and 23.4567 minutes.
    void coordinate(std::uint32_t value, int degreeDigits)
    {
        digits(value / 10000, degreeDigits + 2);
        put('.');
        digits(value % 10000, 4);
    }
    // Ends the sentence after "*" with its checksum and CR LF, and appends it to `out`.
    void finish(QByteArray &out)
    {
        constexpr char hex[] = "0123456789ABCDEF";
        // Taken before the two hex digits are added. The sum starts behind the "$", so the tag
        // column in front does not count.
        const std::uint8_t sum = nmeaChecksum(QByteArrayView(buffer, length));
        put(hex[sum >> 4]);
        put(hex[sum & 0xF]);
        put('\r');
        put('\n');
        out.append(buffer, length);
        length = 0;
    }

private:
    // Characters beyond the buffer are dropped. A sentence of a decoded record needs only about 80
    // of the 160 bytes.
    void put(char c)
    {
        if (length < int(sizeof buffer))
            buffer[length++] = c;
    }
    char buffer[160];
    int length = 0;
};

void appendRecordLines(QByteArray &out, const BTCD110Record &r)
{
    SentenceWriter line;
    const auto timeAndPosition = [&](const char *sentence, const char *afterTime) {
        line.tag(r.tag);
        line.text(sentence);
        line.digits(std::uint32_t(r.hour), 2);
        line.digits(std::uint32_t(r.minute), 2);
        line.digits(std::uint32_t(r.second), 2);
        line.text(afterTime);
        line.coordinate(r.latitude, 2);
        line.text(r.south ? ",S," : ",N,");
        line.coordinate(r.longitude, 3);
        line.text(r.west ? ",W," : ",E,");
    };
    // The GGA line must come first, because the GPX conversion takes the height for an RMC line
    // from the GGA line before it.
    timeAndPosition(",$GPGGA,", ".000,");
    // Fixed filler: the record holds no fix quality, satellite count or dilution.
    line.text("1,08,00.0,");
    line.number(r.altitude);
    line.text(".0,M,00.0,M,,*");
    line.finish(out);
    timeAndPosition(",$GPRMC,", ".000,A,");
    line.number(r.speed);
    line.text(".00,0.00,");
    line.digits(std::uint32_t(r.day), 2);
    line.digits(std::uint32_t(r.month), 2);
    line.digits(std::uint32_t(r.year), 2);
    line.text(",,*");
    line.finish(out);
}

} // namespace

bool isEmptyRecord(const std::uint8_t *record)
{
    // Only the longitude word is looked at. The dump buffer starts as all 0xFF, so places that
    // were never filled also count as empty.
    return word(record) == 0xFFFFFFFF;
}

BTCD110Record decodeBTCD110Record(const std::uint8_t *bytes)
{
    BTCD110Record record;
    // The top bit of each coordinate word is the hemisphere, the other 31 bits the value.
    const std::uint32_t longitude = word(bytes);
    const std::uint32_t latitude = word(bytes + 4);
    const std::uint32_t date = word(bytes + 8);
    record.west = longitude >> 31;
    record.longitude = longitude & 0x7FFFFFFF;
    record.south = latitude >> 31;
    record.latitude = latitude & 0x7FFFFFFF;
    // Fields from the lowest bit up: six bits each for second and minute, five each for hour and
    // day, four for the month, six for the year. The word 0x30DE9785 is 15 March of year 12,
    // 09:30:05. Values are not range-checked, so a damaged record can give second 63.
    record.second = int(date & 0x3F);
    record.minute = int(date >> 6 & 0x3F);
    record.hour = int(date >> 12 & 0x1F);
    record.day = int(date >> 17 & 0x1F);
    record.month = int(date >> 22 & 0x0F);
    record.year = int(date >> 26 & 0x3F);
    // The signed type makes heights below zero work: the bytes F6 FF are -10.
    record.altitude = std::int16_t(std::uint16_t(bytes[12] | bytes[13] << 8));
    record.speed = bytes[14];
    record.tag = bytes[15];
    return record;
}

std::uint8_t nmeaChecksum(QByteArrayView sentence)
{
    // Without a "$" the position is -1 and the sum starts at the first character; without a "*" it
    // runs to the end.
    const qsizetype dollar = sentence.indexOf('$');
    std::uint8_t sum = 0;
    for (qsizetype i = dollar + 1; i < sentence.size() && sentence[i] != '*'; ++i)
        sum ^= std::uint8_t(sentence[i]);
    return sum;
}

QByteArray btcd110RecordLines(const BTCD110Record &record)
{
    QByteArray lines;
    appendRecordLines(lines, record);
    return lines;
}

// With times 50, 60, empty, 10, 20 the record at index 3 follows a gap and is older than 60, so
// the order is 3, 4, 0, 1. Without such a place the order starts at index 0.
QList<int> btcd110RingOrder(QByteArrayView memory, int maxRecords)
{
    const int count = std::min<int>(maxRecords, int(memory.size() / kBTCD110RecordSize));
    // The date word orders records by time as it stands (year in the top bits).
    auto timeOf = [&](int index) { return word(recordAt(memory, index) + 8); };
    int wrap = -1;
    int lastFilled = -1;
    bool inGap = false;
    for (int index = 0; index < count && wrap < 0; ++index) {
        if (isEmptyRecord(recordAt(memory, index))) {
            // Empty records at the very start open no gap, since there is no earlier record to
            // compare with.
            inGap = lastFilled >= 0;
            continue;
        }
        // Both conditions are needed: a gap with rising times is just a torn record, and a step
        // back in time without a gap is not taken for the wrap.
        if (inGap && timeOf(index) < timeOf(lastFilled))
            wrap = index;
        inGap = false;
        lastFilled = index;
    }
    QList<int> order;
    order.reserve(count);
    const int start = wrap < 0 ? 0 : wrap;
    // With no whole record the count is 0 and the loop does not run, so the modulo never divides
    // by zero.
    for (int step = 0; step < count; ++step) {
        const int index = (start + step) % count;
        if (!isEmptyRecord(recordAt(memory, index)))
            order.append(index);
    }
    return order;
}

QByteArray btcd110LogText(QByteArrayView memory, int maxRecords)
{
    const QList<int> order = btcd110RingOrder(memory, maxRecords);
    QByteArray text;
    // The two sentences of a record take about 155 bytes, so the buffer rarely has to grow.
    text.reserve(qsizetype(order.size()) * 160 + 256);
    text.append(kHeaderGGA);
    text.append(kHeaderRMC);
    for (int index : order)
        appendRecordLines(text, decodeBTCD110Record(recordAt(memory, index)));
    return text;
}

int CheckDir(const QString &path, int mode, QString *folder, QString *fileName)
{
    // Tested before the mode. An empty folder path counts as done, but the output strings are then
    // left untouched.
    if (path.isEmpty())
        return mode == 1 ? 0 : -1;
    if (mode != 0 && mode != 1)
        return -3;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QString folderPath = absolute;
    QString name;
    if (mode == 0) {
        if (path.endsWith(QLatin1Char('/')))
            return -1;
        const QFileInfo info(absolute);
        folderPath = info.absolutePath();
        name = info.fileName();
        // Only the last folder of a newly made path gets the private permissions; an existing one
        // keeps its own. A failed creation is not reported here but by the folder test below.
        if (!QFileInfo::exists(folderPath) && QDir().mkpath(folderPath))
            QFile::setPermissions(folderPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
    }
    const QFileInfo folderInfo(folderPath);
    if (!folderInfo.isDir() || !folderInfo.isExecutable())
        return -2;
    // The slash at the end lets callers join folder and name directly.
    if (folder)
        *folder = folderPath.endsWith(QLatin1Char('/')) ? folderPath : folderPath + '/';
    if (fileName)
        *fileName = name;
    return 0;
}

int DUMP_DB(QByteArray &memory)
{
    PhotoTrackrState &state = photoTrackrState();
    const PhotoTrackrTimings &timings = state.timings;
    const qsizetype size = qsizetype(state.DATA_LOG_SIZE);
    // The terminating zero byte belongs to the mark and is added by hand, as the conversion from a
    // C string leaves it out.
    const QByteArray staleMark = QByteArray(Update_Over_Str) + '\0';
    const QByteArray frame = commandFrame(0x60, 0xB5);
    memory.fill(char(0xFF), size);
    if (!SendCommAll(frame))
        return WP_BTCD110::NoEndMark;
    qsizetype received = 0;
    int idle = 0;
    int restarts = 0;
    QByteArray chunk(4096, Qt::Uninitialized);
    // A repeated command begins the transfer anew, so everything received so far is thrown away.
    // The restart count is kept outside, or the attempts would have no limit.
    auto restart = [&] {
        memory.fill(char(0xFF), size);
        received = 0;
        idle = 0;
        return SendCommAll(frame);
    };
    while (received < size) {
        const std::size_t got = state.port.readSome(reinterpret_cast<std::uint8_t *>(chunk.data()),
                                                    std::size_t(chunk.size()), timings.readMs);
        if (got > 0) {
            const QByteArrayView bytes(chunk.constData(), qsizetype(got));
            // The logger ends an earlier transfer first: its end mark alone means start again.
            if (got == std::size_t(staleMark.size()) && bytes.contains(staleMark)) {
                loggerTrace(QStringLiteral("BT-CD110 dump restarted after a stale end mark\n"));
                if (!restart())
                    return WP_BTCD110::NoEndMark;
                continue;
            }
            idle = 0;
            // Keeps the copy inside the buffer: with 1000 bytes left and 4096 read, 1000 are
            // copied and the other 3096 go to the pending bytes.
            const qsizetype take = std::min<qsizetype>(size - received, bytes.size());
            std::memcpy(memory.data() + received, bytes.data(), std::size_t(take));
            received += take;
            // What follows the log memory is the start of the end mark.
            state.pending.append(bytes.sliced(take));
            continue;
        }
        if (state.port.atEnd())
            return WP_BTCD110::NoEndMark;
        // Counts empty reads in a row. Past dumpIdleReads the command is sent again, twice at most
        // when dumpRestarts is 3; after that the count runs on until dumpGiveUpReads ends the
        // dump. Restarts happen only if dumpGiveUpReads is the larger limit.
        ++idle;
        if (idle > timings.dumpGiveUpReads)
            return WP_BTCD110::NoEndMark;
        if (idle > timings.dumpIdleReads) {
            ++restarts;
            if (restarts < timings.dumpRestarts && !restart())
                return WP_BTCD110::NoEndMark;
        }
    }
    // A full buffer alone is not success; the end mark must follow.
    return Wait_Device_Update_Over(timings.endMarkMs) ? 1 : WP_BTCD110::NoEndMark;
}

int WP_BTCD110_DUMP_DB(const QString &outputPath)
{
    PhotoTrackrState &state = photoTrackrState();
    if (!state.In_dump_mode)
        return WP_BTCD110::NotInDumpMode;
    QString folder;
    QString name;
    // Done before the transfer, so an unusable path fails at once and not after the long dump.
    if (CheckDir(outputPath, 0, &folder, &name) != 0)
        return WP_BTCD110::DumpFolderFailed;
    QByteArray memory;
    const int transfer = DUMP_DB(memory);
    if (transfer != 1) {
        loggerFailure(QStringLiteral("The PhotoTrackr log dump failed: %1\n")
                          .arg(WP_BTCD110::resultText(transfer)));
        return transfer;
    }
    if (!WholeFile::writeFile(folder + name, btcd110LogText(memory, int(state.Max_DB))))
        return WP_BTCD110::OutputFileFailed;
    return WP_BTCD110::DumpDone;
}
