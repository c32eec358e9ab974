// The run of clipwright over one video task file: loads every listed clip range, exports each
// (or all of them merged) in its export type, and prints the progress as dots on standard
// output. One instance per run, on the program's main thread.
#pragma once

#include "platform/PackageFile.h"

#include <QList>
#include <QString>
#include <csignal>
#include <cstdint>
#include <memory>

class MovieClip;
class MovieWriter;
struct ExportPreset;

// Set by the signal handler; every loop and the export callback poll it.
extern volatile std::sig_atomic_t g_clipwrightCancelled;

class OVideoEncoder
{
public:
    OVideoEncoder();
    ~OVideoEncoder();

    // True when every listed clip was made and the run was not cancelled.
    bool runTask(const QString &taskPath);

    // The clip's range [begin, end] clamped to the clip; nothing when the file does not open
    // or the range is empty.
    std::unique_ptr<MovieClip> loadMovieFromFile(const FileSource &path, double begin, double end);

    // A text of exactly four characters and four UTF-8 bytes packed first character highest;
    // any other gives 'M4V '.
    static uint32_t getVideoExportType(const QString &text);

    // Prints the dots of the progress made since the last print, in bursts of at least two.
    void outputProgress();

    // The export callback: phase 0 begin, 1 update (fraction 0..1), 2 end. False once the run
    // is cancelled, which aborts the export.
    bool movieShouldContinueOperation(int phase, double fraction);

private:
    struct Entry;
    bool exportClips(const QList<Entry> &entries, const QString &destination,
                     const ExportPreset &preset);

    double _fTotalDuration = 0;
    double _fProcessedDuration = 0;
    double _fCurrentTotalDuration = 0;
    double _fCurrentProcessedDuration = 0;
    QString m_taskFolder;
};
