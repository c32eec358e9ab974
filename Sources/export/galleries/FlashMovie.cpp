/*
 * Computes the movie's size and frame counts, writes the builder's settings file, runs the builder
 * and fills the page that shows the result. The functions share no state: a caller passes the path
 * written by writeSettingsFile on to runBuilder, and the same output file must be named in both,
 * because the run is judged partly by whether that file exists. Times enter in seconds and leave
 * as whole frames.
 */
#include "export/galleries/FlashMovie.h"

#include "export/shared/PageTemplate.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "platform/Task.h"
#include "store/StringHelpers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace FlashMovie {

namespace {

// One choice of the sheet, as widths only; movieSize derives the height from the reference
// picture. A square picture counts as not wider than high and takes otherWidth.
struct SizePreset
{
    int tag;
    int landscapeWidth; // the reference picture is wider than high
    int otherWidth;
};
constexpr SizePreset kSizes[] = {{0, 640, 480}, {1, 480, 360}, {2, 320, 240}};
// Used for a tag that matches no preset, such as the -1 a button group reports when nothing is
// checked.
constexpr SizePreset kOtherSize{-1, 480, 480};
constexpr int kCustomTag = 3;

// The box of a choice at 4:3, for a reference picture without a size.
constexpr QSize kUnsizedBoxes[] = {{640, 480}, {480, 360}, {320, 240}};
constexpr QSize kUnsizedOther{480, 360};

} // namespace

// The custom tag is handled first because it ignores the picture altogether. For tag 0, a 4000 x
// 3000 picture gives 640 x 480 and a 3000 x 4000 one gives 480 x 640.
QSize movieSize(int tag, int width, int height, int customWidth, int customHeight)
{
    if (tag == kCustomTag)
        return QSize(std::clamp(customWidth, kCustomMinimum, kCustomMaximum),
                     std::clamp(customHeight, kCustomMinimum, kCustomMaximum));
    // This test also keeps the division by width below from meeting a zero.
    if (width <= 0 || height <= 0)
        return tag >= 0 && tag < 3 ? kUnsizedBoxes[tag] : kUnsizedOther;
    SizePreset preset = kOtherSize;
    for (const SizePreset &size : kSizes)
        if (size.tag == tag)
            preset = size;
    const int movieWidth = width > height ? preset.landscapeWidth : preset.otherWidth;
    // Multiplying before dividing keeps the ratio, and 64 bits keep the product from overflowing
    // with very large heights. The result is cut, not rounded: 3000 x 2000 at width 640 gives 426.
    return QSize(movieWidth, int(qint64(movieWidth) * height / width));
}

int frames(double seconds)
{
    // "%.2f" steps such as 4.35 s are 86.99999 frames in binary: a hair is added first.
    return int(std::floor(seconds * kFrameRate + 1e-6));
}

// Photos are written in list order, which is the showing order. The two times become frame counts
// here, so the defaults of 2.5 s and 0.5 s are stored as 50 and 10.
bool writeSettingsFile(const QString &path, const Settings &settings, QString *error)
{
    PlistArray photos;
    for (const QString &photo : settings.photoFiles)
        photos << PlistValue(photo);
    PlistDict root;
    // The key is left out when there is no package, unlike the last photo and the music, which are
    // written as empty strings.
    if (!settings.package.isEmpty())
        root.setString(QStringLiteral("albumPackage"), settings.package);
    root.insert(QStringLiteral("photoFilesArray"), PlistValue(photos));
    root.setString(QStringLiteral("lastPhotoFile"), QString());
    root.setString(QStringLiteral("musicFile"), QString());
    root.insert(QStringLiteral("width"), PlistValue::fromInteger(settings.width));
    root.insert(QStringLiteral("height"), PlistValue::fromInteger(settings.height));
    root.insert(QStringLiteral("frameRate"), PlistValue::fromInteger(kFrameRate));
    root.insert(QStringLiteral("interval"), PlistValue::fromInteger(frames(settings.interval)));
    root.insert(QStringLiteral("duration"), PlistValue::fromInteger(frames(settings.duration)));
    root.setString(QStringLiteral("outputFile"), settings.outputFile);
    return PropertyList::writeFile(path, root, error);
}

// Blocks until the builder ends. The result starts as Failed, so each early return below only has
// to set a reason, except for a cancelled run, which sets its own kind.
BuildResult runBuilder(const QString &program, const QString &settingsFile,
                       const QString &outputFile, const std::function<bool()> &isCancelled)
{
    Task task(program, {settingsFile});
    if (isCancelled)
        task.setCancelPredicate(isCancelled);
    const Task::Result ran = task.run();
    BuildResult result;
    const QStringList errorLines =
        QString::fromLocal8Bit(ran.standardError).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString prefix = QStringLiteral("ovswf: ");
    // Each line is a copy, so cutting the prefix leaves errorLines as it was for the reason
    // further down. "ovswf: left out a.jpg" is collected as "left out a.jpg".
    for (QString line : errorLines) {
        if (line.startsWith(prefix))
            line.remove(0, prefix.size());
        if (line.startsWith(QLatin1String("left out")))
            result.leftOut << line;
    }
    switch (ran.status) {
    case Task::Status::Cancelled:
        result.kind = BuildResult::Kind::Cancelled;
        return result;
    case Task::Status::Finished:
        break;
    case Task::Status::NotFound:
        result.reason = QStringLiteral("the movie builder %1 is not installed").arg(program);
        return result;
    case Task::Status::Crashed:
        result.reason = QStringLiteral("the movie builder crashed");
        return result;
    default:
        result.reason = ran.errorString.isEmpty() ? QStringLiteral("the movie builder did not run")
                                                  : ran.errorString;
        return result;
    }
    // A good exit code alone is not enough: without the output file even exit 0 falls through to
    // the failure below.
    const bool made = QFileInfo(outputFile).isFile();
    if ((ran.exitCode == 0 || ran.exitCode == 3) && made) {
        result.kind = ran.exitCode == 0 ? BuildResult::Kind::Done : BuildResult::Kind::DoneWithGaps;
        return result;
    }
    result.reason = errorLines.isEmpty()
                        ? QStringLiteral("the movie builder ended with status %1 and no movie")
                              .arg(ran.exitCode)
                        : errorLines.join(QLatin1Char('\n'));
    // No movie exists that could have gaps, and the lines collected here are already part of the
    // reason.
    result.leftOut.clear();
    return result;
}

// File and folder names are percent-encoded first, for the URL, and then HTML-encoded, for the
// markup around it. The other order would percent-encode the ampersands of the HTML entities and
// break the link.
QString page(const QString &templateText, QSize size, const QString &movieFileName,
             const QString &playerFolder)
{
    return PageTemplate(templateText)
        .fill({{QStringLiteral("FlashWidth"), QString::number(size.width())},
               {QStringLiteral("FlashHeight"), QString::number(size.height())},
               {QStringLiteral("FlashFileName"),
                HTMLEncodeWithApostrophe(URLPathEncode(movieFileName))},
               {QStringLiteral("PlayerFolder"),
                HTMLEncodeWithApostrophe(URLPathEncode(playerFolder))}});
}

QString ruffleFolder()
{
    // The order is the preference: the bundled player, then one beside the installed program, then
    // the global npm folders. The first folder that really holds ruffle.js wins.
    const QString bundled = Resources::path(QStringLiteral("ruffle/ruffle.js"));
    QStringList candidates;
    if (!bundled.isEmpty())
        candidates << QFileInfo(bundled).absolutePath();
    candidates << QCoreApplication::applicationDirPath() +
                      QStringLiteral("/../share/orvo-studio/ruffle")
               << QStringLiteral("/usr/local/lib/node_modules/@ruffle-rs/ruffle")
               << QStringLiteral("/usr/lib/node_modules/@ruffle-rs/ruffle");
    // The canonical path resolves links and the ".." of the second candidate, so the caller gets
    // the real folder.
    for (const QString &folder : candidates)
        if (QFileInfo(folder + QStringLiteral("/ruffle.js")).isFile())
            return QFileInfo(folder).canonicalFilePath();
    return QString();
}

} // namespace FlashMovie
