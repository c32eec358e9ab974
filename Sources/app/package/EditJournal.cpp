#include "app/package/EditJournal.h"

#include "app/package/AlbumPackage.h"
#include "platform/Resources.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"
#include "store/FileNames.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

using ItemLoader::ItemFileNames;

namespace {

const QString kJournalName = QStringLiteral("edits.journal");

struct KeyFolder
{
    const char *key;
    QString AlbumFolders::*folder;
    QString ItemFileNames::*name;
};
constexpr KeyFolder kKeys[] = {
    {"File", &AlbumFolders::photos, &ItemFileNames::file},
    {"RawFile", &AlbumFolders::raw, &ItemFileNames::rawFile},
    {"VideoFile", &AlbumFolders::nonPhoto, &ItemFileNames::videoFile},
    {"StereoFile", &AlbumFolders::stereo, &ItemFileNames::stereoFile},
};

// A JSON string; the journal is written on every move, so it is built by hand.
void appendJsonString(QByteArray &out, const QString &text)
{
    out += '"';
    for (const char c : text.toUtf8()) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += "\\u00";
            out += "0123456789abcdef"[(c >> 4) & 0xf];
            out += "0123456789abcdef"[c & 0xf];
        } else {
            out += c;
        }
    }
    out += '"';
}

QByteArray toJson(const ItemFileNames &names)
{
    QByteArray out = "{";
    for (const KeyFolder &k : kKeys) {
        if ((names.*k.name).isEmpty())
            continue;
        if (out.size() > 1)
            out += ',';
        out += '"';
        out += k.key;
        out += "\":";
        appendJsonString(out, names.*k.name);
    }
    out += '}';
    return out;
}

ItemFileNames fromJson(const QJsonObject &object)
{
    ItemFileNames names;
    for (const KeyFolder &k : kKeys)
        names.*k.name = object.value(QLatin1String(k.key)).toString();
    return names;
}

bool present(const AlbumFolders &album, const KeyFolder &k, const QString &name)
{
    const QString path = JoinSinglePathComponent(album.*k.folder, name);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The list's items by their File, kept up to date while the journal is played.
class ItemsByFile
{
public:
    explicit ItemsByFile(const DataListHandle &list) : list(list) { rebuild(); }

    int indexOf(const QString &file) const { return file.isEmpty() ? -1 : index.value(file, -1); }
    void renamed(const QString &from, const QString &to, int at)
    {
        index.remove(from);
        index.insert(to, at);
    }
    void rebuild()
    {
        index.clear();
        for (int i = 0; i < list.getItemCount(); ++i)
            index.insert(list.getItemByIndex(QStringLiteral("File"), i), i);
    }

private:
    const DataListHandle &list;
    QHash<QString, int> index;
};

void replayRename(const AlbumFolders &album, DataListHandle &list, ItemsByFile &items,
                  const ItemFileNames &from, const ItemFileNames &to,
                  const std::optional<ItemFileNames> &noted, QSet<QString> &turns)
{
    // What moved: as noted once it had; else, for the move under way when the process ended,
    // as the folders show (the old name gone, the new one there; a move never replaces).
    ItemFileNames moved;
    for (const KeyFolder &k : kKeys) {
        const QString &old = from.*k.name;
        const QString &target = to.*k.name;
        // A line is album data like any other: a noted move counts only for the single name
        // the rename was to give, never for a path or another item's file.
        if (noted) {
            if ((*noted).*k.name == target && IsSinglePathComponent(target))
                moved.*k.name = target;
        } else if (!old.isEmpty() && !target.isEmpty() && !present(album, k, old) &&
                   present(album, k, target))
            moved.*k.name = target;
    }
    int index = moved.file.isEmpty() ? -1 : items.indexOf(moved.file);
    if (index < 0)
        index = items.indexOf(from.file);
    if (index < 0)
        return;
    for (const KeyFolder &k : kKeys)
        if (!(moved.*k.name).isEmpty())
            list.setItemToValueByIndex(QLatin1String(k.key), moved.*k.name, index);
    if (moved.file.isEmpty() || moved.file == from.file)
        return;
    items.renamed(from.file, moved.file, index);
    if (list.getHead(QStringLiteral("CoverFile")) == from.file)
        list.setHeadToValue(QStringLiteral("CoverFile"), moved.file);
    if (turns.remove(from.file))
        turns.insert(moved.file);
}

void replayTrash(const AlbumFolders &album, DataListHandle &list, ItemsByFile &items,
                 const ItemFileNames &names)
{
    const int index = items.indexOf(names.file);
    if (index < 0)
        return;
    // A move to the Trash that had not begun is forgotten; one that had is finished.
    bool untouched = true;
    for (const KeyFolder &k : kKeys)
        if (!(names.*k.name).isEmpty() && !present(album, k, names.*k.name))
            untouched = false;
    if (untouched)
        return;
    if (ItemLoader::deleteItemAtIndex(list, album, index))
        items.rebuild();
}

} // namespace

QString EditJournal::pathFor(const AlbumFolders &album)
{
    return AlbumPackage::pathIn(album.package, AlbumPackage::kStudioData) + QLatin1Char('/') +
           kJournalName;
}

void EditJournal::remove(const AlbumFolders &album)
{
    QFile::remove(pathFor(album));
}

bool EditJournal::replay(const AlbumFolders &album, DataListHandle &list)
{
    QFile file(pathFor(album));
    if (QFileInfo(file.fileName()).isSymLink() || !file.open(QIODevice::ReadOnly))
        return false;
    QList<QJsonObject> lines;
    while (!file.atEnd()) {
        // A line cut short by a power failure does not parse and is passed over.
        const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
        if (!line.isEmpty())
            lines.append(line);
    }
    ItemsByFile items(list);
    QSet<QString> turns;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QJsonObject &line = lines.at(i);
        if (line.contains(QLatin1String("rename"))) {
            std::optional<ItemFileNames> noted;
            if (i + 1 < lines.size() && lines.at(i + 1).contains(QLatin1String("moved")))
                noted = fromJson(lines.at(++i).value(QLatin1String("moved")).toObject());
            replayRename(album, list, items,
                         fromJson(line.value(QLatin1String("rename")).toObject()),
                         fromJson(line.value(QLatin1String("to")).toObject()), noted, turns);
        } else if (line.contains(QLatin1String("trash"))) {
            replayTrash(album, list, items,
                        fromJson(line.value(QLatin1String("trash")).toObject()));
        } else if (line.contains(QLatin1String("turn"))) {
            turns.insert(line.value(QLatin1String("turn")).toString());
        }
    }
    // A turned photo (each is turned whole or not at all) gets its previews and values anew.
    for (const QString &name : turns) {
        const int index = items.indexOf(name);
        if (index < 0)
            continue;
        if (const std::optional<ItemValues> values = ItemLoader::remakePreviews(album, name))
            for (auto it = values->cbegin(); it != values->cend(); ++it)
                list.setItemToValueByIndex(it.key(), it.value(), index);
    }
    return true;
}

std::shared_ptr<EditJournal> EditJournal::forJob(const AlbumFolders &album, qsizetype items,
                                                 QString *failure)
{
    auto journal = std::make_shared<EditJournal>(album);
    if (journal->reserve(items))
        return journal;
    *failure = journal->failure();
    // A refused job leaves the album as it found it, without even an empty journal.
    journal.reset();
    const QFileInfo left(pathFor(album));
    if (left.isFile() && !left.isSymLink() && left.size() == 0)
        remove(album);
    return nullptr;
}

QString EditJournal::refusalMessage(const QString &failure)
{
    return LocalizedString(QStringLiteral("MessageJournalNotWritten")).arg(failure);
}

EditJournal::EditJournal(const AlbumFolders &album) : path(pathFor(album))
{
    fd = ::open(QFile::encodeName(path).constData(),
                O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        fail(errno);
}

EditJournal::~EditJournal()
{
    // Harmless when it fails: without its note of what moved, the last rename is read from the
    // folders.
    writeLines(std::exchange(pendingLine, {}), SyncNow);
    if (fd >= 0)
        ::close(fd);
}

bool EditJournal::reserve(qsizetype items)
{
    constexpr qsizetype kPerItem = 512;
    constexpr qsizetype kMost = 64 << 20;
    if (fd < 0)
        return false;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    const off_t room = off_t(std::clamp(items * kPerItem, kPerItem, kMost));
    if (end < 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, end, room) == 0)
        return true;
    // A file system that sets no room aside still has each note checked as it is written.
    if (errno == EOPNOTSUPP || errno == ENOSYS)
        return true;
    fail(errno);
    return false;
}

bool EditJournal::noteRename(const ItemFileNames &from, const ItemFileNames &to)
{
    // A rename costs far less than a sync, so a rename's note is synced with those around it,
    // a few times a second; each is in the kernel, which outlives the process, before its move.
    return append("{\"rename\":" + toJson(from) + ",\"to\":" + toJson(to) + "}\n", SyncSoon);
}

void EditJournal::noteRenamed(const ItemFileNames &moved)
{
    // Written with the next note (or when the journal closes): a rename whose note of what
    // moved is missing is the last one, and the folders show what it moved.
    pendingLine = "{\"moved\":" + toJson(moved) + "}\n";
}

bool EditJournal::noteTrash(const QList<ItemFileNames> &items)
{
    QByteArray lines;
    for (const ItemFileNames &names : items)
        lines += "{\"trash\":" + toJson(names) + "}\n";
    return append(lines);
}

bool EditJournal::noteRewrites(const QStringList &files)
{
    QByteArray lines;
    for (const QString &file : files) {
        lines += "{\"turn\":";
        appendJsonString(lines, file);
        lines += "}\n";
    }
    return append(lines);
}

bool EditJournal::append(const QByteArray &lines, SyncWhen when)
{
    return writeLines(std::exchange(pendingLine, {}) + lines, when);
}

bool EditJournal::writeLines(const QByteArray &bytes, SyncWhen when)
{
    constexpr qint64 kSyncInterval = 100; // ms
    if (fd < 0 || !failureText.isEmpty())
        return false;
    if (bytes.isEmpty())
        return true;
    const off_t before = ::lseek(fd, 0, SEEK_END);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            fail(put < 0 ? errno : ENOSPC);
            break;
        }
        done += put;
    }
    const bool sync =
        when == SyncNow || !sinceSync.isValid() || sinceSync.elapsed() >= kSyncInterval;
    if (failureText.isEmpty() && sync) {
        if (::fdatasync(fd) != 0)
            fail(errno);
        sinceSync.start();
    }
    if (failureText.isEmpty())
        return true;
    // A line cut short would swallow the next one that lands after it.
    if (before >= 0 && ::ftruncate(fd, before) != 0)
        ::close(std::exchange(fd, -1));
    return false;
}

void EditJournal::fail(int error)
{
    if (failureText.isEmpty())
        failureText = QString::fromLocal8Bit(std::strerror(error)) + QLatin1String(": ") + path;
}
