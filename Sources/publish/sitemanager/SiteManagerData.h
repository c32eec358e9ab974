// What the website manager knows of one album server's site: the album and template folders
// listed on it, the loaded site files (users.plist in memory only, site-info.plist and
// list.plist from the local mirror) and the album table built from them, with the rules that
// edit and write them back. Plain data and functions, no window and no network: the
// transfer and the window use them. One per manager window; main thread only.
#pragma once

#include "platform/PlistValue.h"
#include "publish/ftp/RemoteFileInfo.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One album of the table.
struct SiteAlbum
{
    int ID = 0;
    QString DATA;
    QString VIEW;
    QString CATEGORY;
    QString HIDDEN = QStringLiteral("0");
    bool operator==(const SiteAlbum &) const = default;
};

class SiteManagerData
{
public:
    // "<user data>/Website Manager Data", and its files.
    static QString mirrorPath();
    static QString mirrorFile(const QString &name);
    // The template's folder in the mirror; empty when the name is not one path component.
    static QString templateFolder(const QString &viewName);
    // Makes the user data folder, the mirror and its view folder where missing; the mirror is
    // kept to its owner, as it holds the site's settings.
    static bool createWebsiteDirectory();

    static std::optional<PlistDict> loadSiteManagerPlist(const QString &path);
    // Serialised and written whole; false when either failed.
    static bool saveSiteManagerPlist(const PlistDict &dictionary, const QString &path);
    // Puts a copy of source in place of the mirror's banner by a rename, so the old banner
    // stays until the new one is whole; choosing the mirror's banner itself changes nothing.
    static bool saveChangedImageBannerToFile(const QString &source);
    // The application's default banner.
    static QString defaultBannerPath();

    // The listing's names that end in ".data" (".view"), in listing order; false, with the
    // list left empty, when none qualifies.
    bool setDataNameWithArray(const QList<RemoteFileInfo> &listing);
    bool setViewNameWithArray(const QList<RemoteFileInfo> &listing);
    // Drops everything of the last site.
    void clear();

    // The table: every album folder, with what list.plist says of it, views left empty given
    // defaultView, sorted by ID (unknown albums first), then numbered 1, 2, 3...
    QList<SiteAlbum> getAlbumArray(const QString &defaultView) const;
    // The table, in its order, as list.plist's Items.
    void resetAlbumInfo(const QList<SiteAlbum> &table);

    // users.plist's first entry, made when Items holds none.
    PlistDict &firstUser();
    // Title, Description... of site-info.plist's Head (made when missing).
    PlistDict &siteHead();

    QStringList _arrayDataName;
    QStringList _arrayViewName;
    PlistDict _dicUsers;
    PlistDict _dicSiteInfo;
    PlistDict _dicList;
};

namespace SiteManagerRules {

// Every non-empty category once, in order of first appearance, then one empty entry.
QStringList categoryNames(const QList<SiteAlbum> &table);
// Moves the album at from to to within table (onRow: dropped on the row, else above it);
// the new row, or -1 when nothing moved. Renumbers the IDs after every move.
int changeDragAlbumAtRow(QList<SiteAlbum> &table, int from, int to, bool onRow);
void renumber(QList<SiteAlbum> &table);
bool checkConfirmPassword(const QString &userName, const QString &password,
                          const QString &confirmation);
QString proposedCopyright(int year, const QString &fullName);
QString proposedWebURL(const QString &ftpAddress, const QString &ftpLogin);
// The server's administration login page in HTTP mode.
QString httpLoginURL(const QString &address, const QString &login, const QString &password);
// The address of the web address field for a browser ("http://" only without a scheme).
QString browserAddress(const QString &webURL);

} // namespace SiteManagerRules
