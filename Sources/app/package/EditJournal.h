// A small journal of the edits that move, remove or rewrite an item's files: renames, moves to
// the Trash and quarter turns. Each edit is noted in studio.data before its files change (a
// rename also notes what moved once it moved), and the journal goes once a list holding every
// noted change is saved. After a crash the list may name files that moved or went, or hold the
// values of a photo before its turn: at the next opening replay() makes it agree with the
// files again, finishing a move to the Trash that had begun and forgetting one that had not.
// Writing is safe on a job thread (one object per job); replay() is for the main thread.
#pragma once

#include "app/package/ItemLoader.h"

#include <QByteArray>
#include <QString>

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

    explicit EditJournal(const AlbumFolders &album);
    ~EditJournal();
    EditJournal(const EditJournal &) = delete;
    EditJournal &operator=(const EditJournal &) = delete;

    // Each note is a line written through to the kernel before the files change, so that it
    // outlives the process. from and to name the files by their list keys (File, RawFile, ...).
    void noteRename(const ItemLoader::ItemFileNames &from, const ItemLoader::ItemFileNames &to);
    void noteRenamed(const ItemLoader::ItemFileNames &moved);
    void noteTrash(const ItemLoader::ItemFileNames &names);
    void noteTurn(const QString &file);

private:
    void append(const QByteArray &line);
    void writeLines(const QByteArray &bytes);

    int fd = -1;
    QByteArray pendingLine;
};
