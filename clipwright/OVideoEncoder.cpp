/*
 * Runs a video task: reads the task file, opens and trims its clips, then exports them one by one
 * or merged into one movie. runTask opens the clips before the first export, because the progress
 * needs the sum of their lengths. exportClips then has each clip decode itself into a MovieWriter,
 * which reports the seconds written through movieShouldContinueOperation. That callback updates
 * the duration counters, prints dots and returns false once the cancel flag is set. The counters
 * are shared state: the length of finished exports plus the part done of the current one, over the
 * total.
 */
#include "OVideoEncoder.h"

#include "ExportPresets.h"
#include "MovieClip.h"
#include "MovieWriter.h"
#include "store/DataListHandle.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QTemporaryFile>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

// The type is one that a signal handler may write while the main program reads it.
volatile std::sig_atomic_t g_clipwrightCancelled = 0;

namespace {

// The last printed percentage; it lives for the whole run so that the dots count all of it.
int g_lastPercent = 0;

bool Cancelled()
{
    return g_clipwrightCancelled != 0;
}

// A data-list number: the leading decimal number of the text, 0 when it has none; the same
// under every locale.
double ReadNumber(const QString &text)
{
    const QByteArray bytes = text.trimmed().toUtf8();
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    // from_chars does not accept a leading plus sign, so it is skipped here.
    if (begin != end && *begin == '+')
        ++begin;
    double value = 0;
    // Parsing stops at the first character that does not belong to the number, so "12.5s" gives
    // 12.5. A number out of range is reported as an error and gives 0.
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // from_chars also accepts "inf" and "nan", which would spoil the range and the total.
    if (ec != std::errc() || !std::isfinite(value))
        return 0;
    return value;
}

} // namespace

struct OVideoEncoder::Entry
{
    int itemID = 0;
    // Shared, because runTask copies an entry into a one-element list for each separate export,
    // and both copies must hold the same open clip.
    std::shared_ptr<MovieClip> clip;
};

OVideoEncoder::OVideoEncoder() = default;
OVideoEncoder::~OVideoEncoder() = default;

uint32_t OVideoEncoder::getVideoExportType(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Four UTF-16 units that are also four UTF-8 bytes can only be ASCII. "M4V " has the bytes 4D
    // 34 56 20 and packs to 0x4D345620.
    if (text.size() != 4 || bytes.size() != 4)
        return kDefaultExportType;
    return uint32_t(uint8_t(bytes[0])) << 24 | uint32_t(uint8_t(bytes[1])) << 16 |
           uint32_t(uint8_t(bytes[2])) << 8 | uint32_t(uint8_t(bytes[3]));
}

std::unique_ptr<MovieClip> OVideoEncoder::loadMovieFromFile(const FileSource &path, double begin,
                                                            double end)
{
    // The clip gets the address of the flag rather than its present value, so a later signal is
    // visible through it.
    std::unique_ptr<MovieClip> clip = MovieClip::open(path, &g_clipwrightCancelled);
    if (!clip || !clip->setRange(begin, end))
        return nullptr;
    return clip;
}

void OVideoEncoder::outputProgress()
{
    // Written as a negated comparison so that a NaN total is turned away along with zero, before
    // the division below.
    if (!(_fTotalDuration > 0) || Cancelled())
        return;
    const double done = (_fCurrentProcessedDuration + _fProcessedDuration) * 100 / _fTotalDuration;
    const int percent = int(std::min(100.0, std::max(0.0, done)));
    // With 50 s finished and 10 s of the current export done out of 200 s, percent is 30: three
    // dots follow a last print at 27, none follow one at 29. A smaller percent than last time also
    // prints nothing, so the count of dots below is never negative.
    if (percent - g_lastPercent < 2)
        return;
    const std::string dots(size_t(percent - g_lastPercent), '.');
    std::fwrite(dots.data(), 1, dots.size(), stdout);
    std::fflush(stdout);
    g_lastPercent = percent;
}

bool OVideoEncoder::movieShouldContinueOperation(int phase, double fraction)
{
    switch (phase) {
    case 0:
        _fCurrentProcessedDuration = 0;
        break;
    case 1:
        _fCurrentProcessedDuration = _fCurrentTotalDuration * std::clamp(fraction, 0.0, 1.0);
        break;
    default:
        _fCurrentProcessedDuration = _fCurrentTotalDuration;
        break;
    }
    outputProgress();
    return !Cancelled();
}

bool OVideoEncoder::runTask(const QString &taskPath)
{
    DataListHandle task;
    if (!task.openFromFile(taskPath) || task.getItemCount() <= 0)
        return false;
    m_taskFolder = QFileInfo(taskPath).absolutePath();
    _fTotalDuration = _fProcessedDuration = 0;
    _fCurrentTotalDuration = _fCurrentProcessedDuration = 0;

    // Every range is clamped to its clip before the total is taken, so the dots never pass
    // 100. A clip that does not open, or whose range is empty, fails the run; the others are
    // still made.
    bool failed = false;
    QList<Entry> entries;
    const int count = task.getItemCount();
    // The clips of an album's export lie in the album: each is opened beneath it.
    const QString package = task.getHead(QStringLiteral("AlbumPackage"));
    // Item IDs count from 1. Clips that fail are skipped but keep their ID, so the others still
    // find their own destination and encoding.
    for (int itemID = 1; itemID <= count && !Cancelled(); ++itemID) {
        const QString source = task.getItemByID(QStringLiteral("SourceFile"), itemID);
        std::unique_ptr<MovieClip> clip =
            loadMovieFromFile(package.isEmpty() ? FileSource(source) : FileSource(package, source),
                              ReadNumber(task.getItemByID(QStringLiteral("BeginningTime"), itemID)),
                              ReadNumber(task.getItemByID(QStringLiteral("EndTime"), itemID)));
        if (!clip) {
            failed = true;
            continue;
        }
        _fTotalDuration += clip->rangeLength();
        entries.append(Entry{itemID, std::move(clip)});
    }
    if (Cancelled() || !(_fTotalDuration > 0))
        return false;

    // A relative destination is taken from the folder of the task file, not from the working
    // directory. A missing name gives an empty path, which exportClips refuses.
    auto destinationOf = [&](int itemID) {
        const QString name = task.getItemByID(QStringLiteral("DestinationFile"), itemID);
        if (name.isEmpty())
            return QString();
        return QDir::cleanPath(name.startsWith(u'/') ? name : m_taskFolder + u'/' + name);
    };
    // The return type is spelled out because a deduced one would drop the reference and copy the
    // preset.
    auto presetOf = [&](int itemID) -> const ExportPreset & {
        return PresetForExportType(
            getVideoExportType(task.getItemByID(QStringLiteral("Encoding"), itemID)));
    };

    if (DataListHandle::leadingInteger(task.getHead(QStringLiteral("MergeAll"))) != 0) {
        // A merged movie takes its destination and encoding from item 1, even when the clip of
        // that item did not open.
        if (!exportClips(entries, destinationOf(1), presetOf(1)))
            failed = true;
    } else {
        for (const Entry &entry : entries) {
            if (Cancelled())
                break;
            if (!exportClips({entry}, destinationOf(entry.itemID), presetOf(entry.itemID)))
                failed = true;
        }
    }
    return !failed && !Cancelled();
}

bool OVideoEncoder::exportClips(const QList<Entry> &entries, const QString &destination,
                                const ExportPreset &preset)
{
    if (entries.isEmpty() || destination.isEmpty() || Cancelled())
        return false;
    double length = 0;
    bool anyAudio = false;
    for (const Entry &entry : entries) {
        length += entry.clip->rangeLength();
        anyAudio = anyAudio || entry.clip->hasAudio();
    }
    _fCurrentTotalDuration = length;

    const QFileInfo target(destination);
    // Never written over a clip it reads.
    for (const Entry &entry : entries) {
        // Canonical paths see through symbolic links. The existence check comes first because a
        // missing file has an empty canonical path.
        if (target.exists() &&
            QFileInfo(entry.clip->sourcePath()).canonicalFilePath() == target.canonicalFilePath())
            return false;
    }
    // Written under a passing name and renamed once complete: a failed or cancelled export
    // leaves no partial clip behind.
    QTemporaryFile part(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                        QStringLiteral(".XXXXXX.part"));
    // Opening creates the file beside the destination, so the later rename stays within one
    // directory. The object outlives the writer and deletes the file on each early return.
    if (!part.open())
        return false;
    const QString partPath = part.fileName();
    part.close();
    // The mask can only be read by setting it, so it is put back at once. QTemporaryFile creates
    // files for the owner alone; with a mask of 022 the movie gets the usual 0644.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(QFile::encodeName(partPath).constData(), 0666 & ~mask);

    // The first clip sets the frame size and rate for the whole movie, merged clips included.
    const MovieClip &first = *entries.front().clip;
    int rateNum = first.frameRate().num;
    int rateDen = first.frameRate().den;
    FitFrameRate(rateNum, rateDen, preset);
    const FrameSize size = FitFrameSize(first.displayWidth(), first.displayHeight(), preset);

    movieShouldContinueOperation(0, 0);
    bool ok = false;
    {
        // The inner block destroys the writer before the file is renamed.
        MovieWriter writer;
        ok = writer.open(partPath, preset, size, AVRational{rateNum, rateDen}, anyAudio,
                         [this, length](double seconds) {
                             return movieShouldContinueOperation(1, seconds / length);
                         });
        double start = 0;
        for (const Entry &entry : entries) {
            if (!ok)
                break;
            // Clips of 10 s and 5 s start at 0 and 10.
            ok = entry.clip->decodeInto(writer, start);
            start += entry.clip->rangeLength();
        }
        ok = ok && writer.finish();
    }
    // Returns false if a cancel arrived in the meantime, which keeps the finished part from being
    // renamed.
    ok = ok && movieShouldContinueOperation(2, 1);
    ok = ok && std::rename(QFile::encodeName(partPath).constData(),
                           QFile::encodeName(destination).constData()) == 0;
    if (ok)
        part.setAutoRemove(false);
    // An export that failed while writing still counts in full, so the percentage of the following
    // ones stays in step. The current counters are then cleared, or the same seconds would be
    // counted twice.
    _fProcessedDuration += _fCurrentTotalDuration;
    _fCurrentTotalDuration = _fCurrentProcessedDuration = 0;
    return ok;
}
