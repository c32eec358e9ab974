// The album's commands that change pictures: quarter turns of photos in place (a document job
// with Cancel between photos), deletion of items with their files to the Trash, and the
// one-click effects that add an edited copy right after the photo. install() puts the
// commands into every album window. Main thread, except the functions marked any thread.
#pragma once

#include "app/package/ItemLoader.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct AlbumFolders;
class AlbumPanes;
class DataListHandle;
class EditJournal;
class OVSDocument;

namespace PhotoEdits {

// Turns an item's photo file by 90 (anticlockwise) or 270 (clockwise) degrees and remakes its
// preview and thumbnail; the item's new Size, Modified, Width and Height, nothing when the
// file was left as it was. failure then says why ("No space left on device", "leads out of
// the album": the photo is read through PackageFile, and a link, pipe or device is left as it
// stands), or that the photo turned but its previews were not made. Any thread.
std::optional<ItemValues> rotateItemFile(const AlbumFolders &album, const QString &file,
                                         double degrees, QString *failure = nullptr);

// The same for the item at index: only photo and RAW items with a File turn (a RAW item's
// JPEG, never the RAW file); the keys are written into the list. False when nothing turned.
bool rotateItemAtIndex(DataListHandle &list, const AlbumFolders &album, int index, double degree);

// The journal of a job of the document about to change the files of that many items; null
// when it cannot be written, which the album's window is told (nothing changed, and why).
std::shared_ptr<EditJournal> journalForJob(OVSDocument &document, const AlbumFolders &album,
                                           size_t items);
// Tells the album's window that a job stopped after done items because the journal could not
// be written (failure says why); says nothing when failure is empty.
void reportStopped(OVSDocument &document, int done, const QString &failure);
// A file a job left as it was (or did not finish with), and the cause as the system gives it.
struct Undone
{
    QString file;
    QString cause;
};
// The end of a job that changes files: one alert with why it stopped (as reportStopped) and
// every file it left, with its cause; nothing when it did all.
void reportUndone(OVSDocument &document, int done, const QString &failure,
                  const QList<Undone> &undone);

// work on the calling thread and on as many more as the machine has (perCore times as many,
// for jobs that wait on the disk part of the time), one thread at most for each of jobs;
// returns when all are done. Each call of work takes its own next job. Any thread.
void onMachineThreads(size_t jobs, const std::function<void()> &work, size_t perCore = 1);

// Rotates the items (IDs) as a job of the document; then selects them again and saves.
bool rotateItems(OVSDocument &document, const QList<int> &itemIDs, double degrees);

// Deletes the items (IDs, any order) with their files, as a job of the document behind the
// progress sheet; the cover's package icon goes with the cover item, and the album is saved.
// followUp then gets the files that could not go to the Trash (their items stay). False when
// the job did not start.
using DeleteFollowUp = std::function<void(const QStringList &stayed)>;
bool deleteItems(OVSDocument &document, const QList<int> &itemIDs, DeleteFollowUp followUp = {});

// The commands: by the main tab shown, on the selection (browser) or the current item
// (single item), then the album is saved; busy albums ignore them.
void actionRotateLeft(OVSDocument &document, AlbumPanes &panes);
void actionRotateRight(OVSDocument &document, AlbumPanes &panes);
void actionDelete(OVSDocument &document, AlbumPanes &panes);

// Registers the commands for every album window (from the program's entry point).
void install();

} // namespace PhotoEdits
