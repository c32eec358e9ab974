// The Flash slide show: the movie's size from the sheet's choice and a reference picture,
// the settings file flash.plist that the movie builder ovswf reads, the run of the builder
// and what its exit says, the page that plays the delivered movie through Ruffle, and where
// the installed Ruffle lies. Pure functions and one blocking run; safe on any thread.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

namespace FlashMovie {

constexpr int kFrameRate = 20;
constexpr int kSlideLimit = 200; // the builder's limit of open files in one movie
constexpr int kCustomMinimum = 32;
constexpr int kCustomMaximum = 2048;
constexpr double kDefaultDuration = 2.5;
constexpr double kDefaultInterval = 0.5;
// Stepper maxima: 200 slides stay below the movie's 65,535 frames.
constexpr double kMaximumDuration = 10.0;
constexpr double kMaximumInterval = 2.0;

// The movie size of the sheet's choice (tag 0 large, 1 medium, 2 small, 3 custom) for a
// reference picture of width x height; a picture without a size gets the choice's box at 4:3.
QSize movieSize(int tag, int width, int height, int customWidth, int customHeight);
// Frames at 20 a second of a time in seconds, truncated toward zero.
int frames(double seconds);

struct Settings
{
    QString package;        // the album package the slides lie in, opened beneath it
    QStringList photoFiles; // full paths, in showing order
    int width = 0;
    int height = 0;
    double duration = kDefaultDuration;
    double interval = kDefaultInterval;
    QString outputFile;
};
// The whole file or nothing.
bool writeSettingsFile(const QString &path, const Settings &settings, QString *error);

struct BuildResult
{
    enum class Kind { Done, DoneWithGaps, Failed, Cancelled };
    Kind kind = Kind::Failed;
    QStringList leftOut; // what the builder left out, one line each
    QString reason;      // why no movie was made
};
// Runs the builder on the settings file, polling isCancelled, and reads its exit: 0 done, 3
// done with parts left out (named on its standard error), anything else (or no output file)
// failed.
BuildResult runBuilder(const QString &program, const QString &settingsFile,
                       const QString &outputFile, const std::function<bool()> &isCancelled);

// The movie's page from the template text, the movie's file name and the folder of the Ruffle
// player beside it percent-encoded and escaped.
QString page(const QString &templateText, QSize size, const QString &movieFileName,
             const QString &playerFolder);

// The folder of the installed Ruffle player (holding ruffle.js); empty when none is found.
QString ruffleFolder();

} // namespace FlashMovie
