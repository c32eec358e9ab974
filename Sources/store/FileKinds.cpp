/*
 * Sorts files into kinds by the suffix of their name alone; nothing is opened, so a misnamed file
 * is classed by its name. Each test passes one suffix table to HasFileSuffix, and the kinds may
 * overlap.
 */
#include "store/FileKinds.h"

namespace {

constexpr std::string_view kJpegSuffixes[] = {"jpg", "jpeg"};
constexpr std::string_view kTiffSuffixes[] = {"tif", "tiff"};
constexpr std::string_view kStereoSuffixes[] = {"mpo"};
constexpr std::string_view kPsdSuffixes[] = {"psd"};
// "tif" and "tiff" are listed here as well as in kTiffSuffixes, so "scan.tif" is both RAW and
// TIFF; code that must tell them apart cannot rely on IsRawFile alone.
constexpr std::string_view kRawSuffixes[] = {"tif", "tiff", "cr2", "crw", "nef",
                                             "pef", "mrw",  "raf", "kdc", "orf",
                                             "dng", "arw",  "x3f", "raw", "rw2"};
constexpr std::string_view kOtherImageSuffixes[] = {"mpo",  "jpg", "jpeg", "tif",
                                                    "tiff", "psd", "png",  "gif"};
constexpr std::string_view kVideoSuffixes[] = {"mov", "m4v", "mp4", "avi", "wmv",
                                               "tod", "flv", "mkv", "mpg", "mpeg"};
constexpr std::string_view kH264Suffixes[] = {"m4v", "mp4"};

} // namespace

bool HasFileSuffix(const QString &path, std::span<const std::string_view> suffixes)
{
    // Cutting at the last "/" first keeps a dot in a folder name out of the search:
    // "/trip.jpg/notes" has no suffix.
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    // Only the part after the last dot counts: "a.jpg.png" gives "png", and "photo." gives an
    // empty suffix that matches no entry in the tables above.
    const QStringView suffix = QStringView(name).mid(dot + 1);
    for (std::string_view candidate : suffixes) {
        if (suffix.compare(QLatin1String(candidate.data(), qsizetype(candidate.size())),
                           Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool IsJpegFile(const QString &path)
{
    return HasFileSuffix(path, kJpegSuffixes);
}

bool IsTiffFile(const QString &path)
{
    return HasFileSuffix(path, kTiffSuffixes);
}

bool IsRawFile(const QString &path)
{
    return HasFileSuffix(path, kRawSuffixes);
}

bool IsPsdFile(const QString &path)
{
    return HasFileSuffix(path, kPsdSuffixes);
}

bool IsStereoImageFile(const QString &path)
{
    return HasFileSuffix(path, kStereoSuffixes);
}

bool IsImageFile(const QString &path)
{
    return IsRawFile(path) || HasFileSuffix(path, kOtherImageSuffixes);
}

bool IsVideoFile(const QString &path)
{
    return HasFileSuffix(path, kVideoSuffixes);
}

bool IsH264VideoFile(const QString &path)
{
    return HasFileSuffix(path, kH264Suffixes);
}

// Appends rather than replaces, so "IMG.cr2" becomes "IMG.cr2.jpg" and cannot collide with
// "IMG.nef"; "a.JPEG" is returned unchanged.
QString JpegFileName(const QString &fileName)
{
    return IsJpegFile(fileName) ? fileName : fileName + QStringLiteral(".jpg");
}
