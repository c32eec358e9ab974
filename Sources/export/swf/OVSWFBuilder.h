// The slide-show builder: turns a list of JPEG pictures (and optionally a sound track
// and a closing slide) into a Flash movie of fading slides on a black stage. The movie is
// streamed to disk as it is made, so no picture is ever held whole in memory.
// One build per OVSWFMovie; safe to run builds on different threads at once.
#pragma once

#include "export/swf/SWFMovieWriter.h"
#include "export/swf/SWFMp3Stream.h"
#include "platform/PackageFile.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

struct OVSWFMovieSettings
{
    // The folder every input lies beneath (an album package), each opened there with no link
    // followed; empty when the inputs are the user's own files. Either way an input is read
    // only when it is a regular file (see PackageFile).
    QString package;
    QStringList photoFiles; // JPEG slides in showing order
    QString lastPhotoFile;  // closing slide; empty for none
    QString musicFile;      // any sound file FFmpeg reads; empty for none
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameRate = 20;
    int32_t interval = 0; // frames of one fade
    int32_t duration = 0; // frames a slide is held
    QString outputFile;
};

// What a build did, for the program that reports it.
struct OVSWFBuildReport
{
    int slidesAdded = 0;
    QStringList skippedFiles; // slides that could not be opened or read as a JPEG, each
                              // refused one followed by the reason: "path (why)"
    bool fileLimitReached = false;
    QStringList droppedFiles; // slides past the open-file limit, never tried
    QString soundLeftOut;     // why the asked-for sound track is missing; empty when it is in
    int frames = 0;
    QString refusal; // why nothing was built, when the settings were refused

    // The movie lacks something the settings asked for.
    bool leftPartsOut() const
    {
        return !skippedFiles.isEmpty() || !droppedFiles.isEmpty() || !soundLeftOut.isEmpty();
    }
};

// A picture placed on the stage.
struct OVSWFDisplayItem
{
    int depth = 0;
    int shapeId = 0;
    int x = 0; // twips
    int y = 0;
    bool placed = false;
};

// The movie being built: the writer, the next character id and depth, the open-file count
// and the sound stream that each frame feeds.
struct OVSWFMovie
{
    explicit OVSWFMovie(const OVSWFMovieSettings &settings);

    QString package;
    std::unique_ptr<SWFMovieWriter> writer;
    int nextCharacterId = 1;
    int nextDepth = 1;
    int openFileCount = 0;
    int frameRate = 20;
    std::unique_ptr<SWFMp3Stream> sound;
    qint64 soundSamplesWritten = 0;
    bool soundEnded = false;
    OVSWFBuildReport report;

    void nextFrame();
    void setAlpha(OVSWFDisplayItem &item, int alpha256);
    void remove(OVSWFDisplayItem &item);
};

// A file recorded in the movie's open-file table.
struct OVSWFClip
{
    QString path;
    std::shared_ptr<PackageFile> file; // opened once: what was checked is what is read
};

constexpr int kOVSWFMaxOpenFiles = 200;
// The largest stage side in pixels: the header holds the stage in twips (20 a pixel) in a
// signed field of at most 31 bits.
constexpr int32_t kOVSWFMaxStageSide = ((1 << 30) - 1) / 20;

int OVSWFBuild(const OVSWFMovieSettings &settings, OVSWFBuildReport *report = nullptr);
int OVSWFInitMovie(OVSWFMovie &movie, const OVSWFMovieSettings &settings);
int OVSWFAddMusic(OVSWFMovie &movie, const OVSWFMovieSettings &settings);
int OVSWFAddSlideshow(OVSWFMovie &movie, const OVSWFMovieSettings &settings);
int OVSWFAddLastSlide(OVSWFMovie &movie, const OVSWFMovieSettings &settings);
int OVSWFOutputMovie(OVSWFMovie &movie, const OVSWFMovieSettings &settings);

// Opens a file and records it in the open-file table; none when the table is full or the file
// cannot be opened for reading (why, when given, then says why it was refused).
std::optional<OVSWFClip> OVSWFOpenClip(OVSWFMovie &movie, const QString &path,
                                       QString *why = nullptr);

void OVSWFFadeIn(OVSWFMovie &movie, OVSWFDisplayItem &item, OVSWFDisplayItem *previous, int n);
void OVSWFRetain(OVSWFMovie &movie, int n);
void OVSWFFadeOut(OVSWFMovie &movie, OVSWFDisplayItem &item, int n);

// Alpha of frame i (0-based) of an n-frame fade-in, in 1/256: the last frame is exactly
// opaque, whatever rounding the steps before it had.
int OVSWFFadeInAlpha(int i, int n);

// The most frames the settings can make; a movie holds at most 65535.
qint64 OVSWFMaximumFrames(const OVSWFMovieSettings &settings);
