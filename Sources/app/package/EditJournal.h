// A small journal of the edits that move, remove or rewrite an item's files: renames, moves to
// the Trash, quarter turns and metadata written into photos. Each edit is noted in studio.data
// before its files change (a rename also notes what moved once it moved), and the journal goes once
// a list holding every noted change is saved. After a crash the list may name files that moved or
// went, or hold the values of a photo before its turn: at the next opening replay() makes it agree
// with the files again, finishing a move to the Trash that had begun and forgetting one that had
// not. Every note is checked down to the disk: a job whose note cannot be written changes no file
// for it, and one whose journal has no room at all does not start (see reserve()).
// Writing is safe on a job thread (one object per job); replay() is for the main thread.
#pragma once

#include "app/package/ItemLoader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class DataListHandle;
struct AlbumFolders;

class EditJournal
{
public:
    static QString pathFor(const AlbumFolders &album);
    static void remove(const AlbumFolders &album);

    // Makes the list agree with the files after the edits the journal holds; false when there
    // is no journal. The caller saves the list and then removes the journal.
    static bool replay(const AlbumFolders &album, DataListHandle &list);

    // The journal of a job about to change the files of that many items, with room set aside
    // for its notes; null (with why in failure) when it cannot be written, and then the job
    // must not start.
    static std::shared_ptr<EditJournal> forJob(const AlbumFolders &album, qsizetype items,
                                               QString *failure);
    // What a refused job tells the user: that nothing changed, and why.
    static QString refusalMessage(const QString &failure);

    explicit EditJournal(const AlbumFolders &album);
    ~EditJournal();
    EditJournal(const EditJournal &) = delete;
    EditJournal &operator=(const EditJournal &) = delete;

    // Sets room aside for notes of about that many items, so that a job on a disk with no
    // room is refused before it changes anything; false (with failure()) when there is none.
    bool reserve(qsizetype items);
    // Why the last note could not be written ("No space left on device: .../edits.journal"),
    // empty while every note is on the disk. Once set, every further note fails too.
    QString failure() const { return failureText; }

    // Each note is a line written (every byte checked) before the files change, so that it
    // outlives the process, and synced to the disk (a rename's within a tenth of a second);
    // false (nothing of it written) when it could not be. from and to name the files by their
    // list keys (File, RawFile, ...).
    [[nodiscard]] bool noteRename(const ItemLoader::ItemFileNames &from,
                                  const ItemLoader::ItemFileNames &to);
    void noteRenamed(const ItemLoader::ItemFileNames &moved);
    [[nodiscard]] bool noteTrash(const QList<ItemLoader::ItemFileNames> &items);
    // Photos (by File) about to be rewritten in place, by a turn or new metadata: at replay
    // their previews and values are made anew from what the files hold.
    [[nodiscard]] bool noteRewrites(const QStringList &files);

private:
    enum SyncWhen { SyncNow, SyncSoon };
    bool append(const QByteArray &lines, SyncWhen when = SyncNow);
    bool writeLines(const QByteArray &bytes, SyncWhen when);
    void fail(int error);

    QString path;
    QElapsedTimer sinceSync;
    int fd = -1;
    QByteArray pendingLine;
    QString failureText;
};
