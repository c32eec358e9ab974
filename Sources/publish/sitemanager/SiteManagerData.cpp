/*
 * Holds one site's property lists and folder names in memory and turns them into an editable album
 * table and back. The listings fill the two name lists, and getAlbumArray joins the .data names
 * with the Items of _dicList. After an edit, resetAlbumInfo rebuilds those Items from the table's
 * order, and nothing reaches the disk until saveSiteManagerPlist is called with the dictionary.
 * The functions in SiteManagerRules keep no state: they work on the table or the strings they are
 * given, and the moves among them leave the IDs equal to row number plus one.
 */
#include "publish/sitemanager/SiteManagerData.h"

#include "platform/InputLimits.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "platform/WholeFile.h"
#include "publish/ftp/FTPAddress.h"
#include "store/CommonFunctions.h"
#include "store/FileNames.h"
#include "store/StringHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cstdio>

namespace {

const QString kItems = QStringLiteral("Items");
const QString kHead = QStringLiteral("Head");

// Entries that fail hasSafeName are dropped here because the names later become parts of local and
// remote paths. The ending is matched case-sensitively, so "Trip.DATA" does not count as an album.
QStringList namesEnding(const QList<RemoteFileInfo> &listing, QLatin1String ending)
{
    QStringList names;
    for (const RemoteFileInfo &entry : listing)
        if (entry.hasSafeName() && entry.filename().endsWith(ending))
            names.append(entry.filename());
    return names;
}

// A missing key, or a value of another type, is replaced by an empty dictionary, so whatever stood
// there is lost. The result refers into parent and must not outlive it.
PlistDict &dictUnder(PlistDict &parent, const QString &key)
{
    PlistValue *value = parent.find(key);
    if (!value || !value->isDict()) {
        parent.insert(key, PlistValue(PlistDict()));
        // Looked up again because the earlier pointer is null or refers to the value of the wrong
        // type.
        value = parent.find(key);
    }
    return *value->dict();
}

PlistArray &arrayUnder(PlistDict &parent, const QString &key)
{
    PlistValue *value = parent.find(key);
    if (!value || !value->isArray()) {
        parent.insert(key, PlistValue(PlistArray()));
        value = parent.find(key);
    }
    return *value->array();
}

} // namespace

QString SiteManagerData::mirrorPath()
{
    return GetUserDataPath() + QStringLiteral("/Website Manager Data");
}

QString SiteManagerData::mirrorFile(const QString &name)
{
    return mirrorPath() + QLatin1Char('/') + name;
}

QString SiteManagerData::templateFolder(const QString &viewName)
{
    return JoinSinglePathComponent(mirrorPath() + QStringLiteral("/view"), viewName);
}

bool SiteManagerData::createWebsiteDirectory()
{
    const QString mirror = mirrorPath();
    // mkpath also returns true for a folder that already exists, so this can be called again
    // before each use.
    const bool made = QDir().mkpath(GetUserDataPath()) && QDir().mkpath(mirror) &&
                      QDir().mkpath(mirror + QStringLiteral("/view"));
    QFile::setPermissions(mirror,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return made;
}

QString SiteManagerData::defaultBannerPath()
{
    return Resources::path(QStringLiteral("images/banner.jpg"));
}

std::optional<PlistDict> SiteManagerData::loadSiteManagerPlist(const QString &path)
{
    std::optional<PlistValue> root =
        PropertyList::readFile(path, nullptr, {InputLimits::kServerFile});
    // The caller gets the same nullopt for a file that could not be read and for one whose root is
    // not a dictionary.
    if (!root || !root->isDict())
        return std::nullopt;
    return *root->dict();
}

bool SiteManagerData::saveSiteManagerPlist(const PlistDict &dictionary, const QString &path)
{
    return PropertyList::writeFile(path, dictionary);
}

bool SiteManagerData::saveChangedImageBannerToFile(const QString &source)
{
    const QString target = mirrorFile(QStringLiteral("banner.jpg"));
    const QFileInfo from(source);
    if (!from.isFile())
        return false;
    // Canonical paths resolve links, so the mirror's own banner is recognised even when it was
    // chosen through a symbolic link. The target must exist first, as a missing file has an empty
    // canonical path.
    if (QFileInfo::exists(target) &&
        from.canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        return true;
    // A banner past the download's cap could never be read back from the server.
    const std::optional<QByteArray> bytes = InputLimits::readFile(source, InputLimits::kBanner);
    return bytes && WholeFile::writeFile(target, *bytes);
}

bool SiteManagerData::setDataNameWithArray(const QList<RemoteFileInfo> &listing)
{
    _arrayDataName = namesEnding(listing, QLatin1String(".data"));
    return !_arrayDataName.isEmpty();
}

bool SiteManagerData::setViewNameWithArray(const QList<RemoteFileInfo> &listing)
{
    _arrayViewName = namesEnding(listing, QLatin1String(".view"));
    return !_arrayViewName.isEmpty();
}

void SiteManagerData::clear()
{
    _arrayDataName.clear();
    _arrayViewName.clear();
    _dicUsers.clear();
    _dicSiteInfo.clear();
    _dicList.clear();
}

// Starts from the folders on the server, so an Items entry without a folder is ignored and a
// folder without an entry keeps ID 0. With folders a, b, c and Items giving a ID 2 and b ID 1, the
// order becomes c (0), b, a, and the IDs end as 1, 2, 3.
QList<SiteAlbum> SiteManagerData::getAlbumArray(const QString &defaultView) const
{
    QList<SiteAlbum> table;
    for (const QString &name : _arrayDataName) {
        SiteAlbum album;
        album.DATA = name;
        table.append(album);
    }
    if (const PlistValue *items = _dicList.find(kItems); items && items->isArray()) {
        for (const PlistValue &entry : *items->array()) {
            const PlistDict *fields = entry.dict();
            if (!fields)
                continue;
            for (SiteAlbum &album : table) {
                // The search goes on after a match, and when two entries name the same folder the
                // later one overwrites the earlier.
                if (album.DATA != fields->string(QStringLiteral("Data")))
                    continue;
                // An ID that is not a number becomes 0 and puts the album among the unknown ones.
                album.ID = fields->string(QStringLiteral("ID")).trimmed().toInt();
                album.VIEW = fields->string(QStringLiteral("View"));
                album.CATEGORY = fields->string(QStringLiteral("Category"));
                album.HIDDEN = fields->string(QStringLiteral("Hidden"));
            }
        }
    }
    for (SiteAlbum &album : table)
        if (album.VIEW.isEmpty())
            album.VIEW = defaultView;
    // The sort has to be stable so that albums with equal IDs, such as several new ones at 0, stay
    // in listing order.
    std::stable_sort(table.begin(), table.end(),
                     [](const SiteAlbum &a, const SiteAlbum &b) { return a.ID < b.ID; });
    SiteManagerRules::renumber(table);
    return table;
}

void SiteManagerData::resetAlbumInfo(const QList<SiteAlbum> &table)
{
    PlistArray &items = arrayUnder(_dicList, kItems);
    items.clear();
    for (int n = 0; n < table.size(); ++n) {
        const SiteAlbum &album = table.at(n);
        PlistDict entry;
        // The ID comes from the position, not from album.ID, so the order of the table is what
        // gets saved. It is written as text, the form getAlbumArray reads.
        entry.insert(QStringLiteral("ID"), QString::number(n + 1));
        entry.insert(QStringLiteral("Data"), album.DATA);
        entry.insert(QStringLiteral("View"), album.VIEW);
        entry.insert(QStringLiteral("Category"), album.CATEGORY);
        entry.insert(QStringLiteral("Hidden"), album.HIDDEN);
        items.append(PlistValue(std::move(entry)));
    }
}

PlistDict &SiteManagerData::firstUser()
{
    PlistArray &items = arrayUnder(_dicUsers, kItems);
    // A first item of another type is moved to second place, not overwritten.
    if (items.isEmpty() || !items.first().isDict())
        items.prepend(PlistValue(PlistDict()));
    return *items.first().dict();
}

PlistDict &SiteManagerData::siteHead()
{
    return dictUnder(_dicSiteInfo, kHead);
}

namespace SiteManagerRules {

QStringList categoryNames(const QList<SiteAlbum> &table)
{
    QStringList names;
    QSet<QString> seen;
    for (const SiteAlbum &album : table) {
        if (album.CATEGORY.isEmpty() || seen.contains(album.CATEGORY))
            continue;
        seen.insert(album.CATEGORY);
        names.append(album.CATEGORY);
    }
    // Added for an empty table too, so the result has at least one entry.
    names.append(QString());
    return names;
}

void renumber(QList<SiteAlbum> &table)
{
    for (int n = 0; n < table.size(); ++n)
        table[n].ID = n + 1;
}

// Here to counts rows as they were before the move, and table.size() means below the last row.
// With A B C D, moving D (3) to 1 gives A D B C and returns 1. Moving A (0) above row 3 gives B C
// A D and returns 2; dropping it on row 2 gives the same order and also returns 2.
int changeDragAlbumAtRow(QList<SiteAlbum> &table, int from, int to, bool onRow)
{
    if (from < 0 || from >= table.size() || to < 0 || to > table.size() || from == to)
        return -1;
    const SiteAlbum album = table.at(from);
    int result;
    if (from > to) {
        table.removeAt(from);
        table.insert(to, album);
        result = to;
    } else if (onRow) {
        // Going down, the copy is inserted before the old row is removed, so that to still fits
        // the old numbering. The removal then shifts the copy up by one.
        table.insert(std::min<qsizetype>(to + 1, table.size()), album);
        table.removeAt(from);
        result = to;
    } else if (to > from + 1) {
        table.insert(to, album);
        table.removeAt(from);
        result = to - 1;
    } else {
        result = 0;
    }
    renumber(table);
    return result;
}

bool checkConfirmPassword(const QString &userName, const QString &password,
                          const QString &confirmation)
{
    return !userName.isEmpty() && password == confirmation;
}

QString proposedCopyright(int year, const QString &fullName)
{
    // Both values go into one arg call, so a "%1" inside the name is left as it is.
    return QStringLiteral("Copyright(c) %1 %2").arg(QString::number(year), fullName);
}

QString proposedWebURL(const QString &ftpAddress, const QString &ftpLogin)
{
    // The web pages are served from the FTP server's host, not from its FTP port.
    const FTPAddress address = ParseFTPAddress(ftpAddress);
    QString host = address.valid ? address.host : ftpAddress.trimmed();
    // A colon in the host means an IPv6 address, which a URL needs in brackets, or its last group
    // would be read as a port.
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("http://%1/~%2/ovserver/").arg(host, ftpLogin);
}

QString httpLoginURL(const QString &address, const QString &login, const QString &password)
{
    QString base = address;
    if (!base.contains(QStringLiteral("://")))
        base.prepend(QStringLiteral("http://"));
    if (!base.endsWith(QLatin1Char('/')))
        base.append(QLatin1Char('/'));
    // The page is encoded because it travels as a query value, where a bare "#" would cut off the
    // rest of the query.
    const QString page = URLEncode(base + QStringLiteral("web/admin/index.php#body"));
    const QString filler(170, QLatin1Char('-'));
    // All values must go into this single arg call. Encoded text contains sequences such as "%2F",
    // and a chained arg would take the "%2" in it for a placeholder.
    return QStringLiteral("%1web/public/login.php?db=%2&success=%3&fail=%4&username=%5&password="
                          "%6&login=1&de=%7")
        .arg(base, filler, page, page, URLEncode(login), URLEncode(password), filler);
}

QString browserAddress(const QString &webURL)
{
    return webURL.contains(QStringLiteral("://")) ? webURL : QStringLiteral("http://") + webURL;
}

} // namespace SiteManagerRules
