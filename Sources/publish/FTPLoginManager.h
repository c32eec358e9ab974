// The favourite FTP servers of album servers: a pull-down beside the four FTP login fields of
// the window that owns it (the export settings sheet, the website manager). The list is
// FavoriteServers.plist in the user data folder, shared by every window; each favourite's
// password lives in the keychain (service "Orvo Studio favourite FTP server", account its URL).
// Owned by its window, as a Qt child; main thread only.
#pragma once

#include "platform/PlistValue.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QLineEdit;
class QMenu;
class QToolButton;
class QWidget;

class FTPLoginManager : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kKeychainService = "Orvo Studio favourite FTP server";

    // fields: the owner's address, login name, password and folder fields, in this order.
    // updateFTPURL, when given, is called after a favourite filled them.
    FTPLoginManager(QWidget *windowServerLogin, QList<QLineEdit *> fields,
                    std::function<void()> updateFTPURL = {});

    QToolButton *popUpButtonFavoriteServer() const { return button; }

    void refreshFavoriteServerList();
    // Reads the file; one that cannot be read as a list of favourites is moved aside
    // (FavoriteServers.plist.unreadable) so the next save cannot overwrite it.
    void loadFavoriteServerList();
    // False, with error set, when the file could not be written whole.
    bool saveFavoriteServerList(QString *error = nullptr);
    void listFavoriteName();
    // False, with error set, when the keychain refused the password (the favourite is kept).
    bool addFavoriteName(QString *error = nullptr);

    void actionAddToFavoriteName();
    // menuIndex counts the title as item 0, as the menu's layout does.
    void actionSelectFavoriteServer(int menuIndex);
    void actionSelectLocalServer();
    void actionClearAllFavoriteServers();

    // "ftp://login@address/folder/", the login percent-encoded so that no two servers meet.
    static QString favoriteURL(const QString &login, const QString &address, const QString &folder);
    static QString favoriteServersPath();

    const PlistArray &favorites() const { return _arrayFavoriteServer; }
    // The menu as the user sees it: the title first, "-" for a separator.
    QStringList menuTitles() const;
    QMenu *menu() const { return favoritesMenu; }

private:
    QString storedPassword(const PlistDict &favorite) const;
    // Moves a PASSWORD left in clear by an older version into the keychain.
    bool moveLegacyPassword(PlistDict &favorite);

    QPointer<QWidget> windowServerLogin;
    QList<QLineEdit *> fields;
    std::function<void()> updateFTPURL;
    QToolButton *button;
    QMenu *favoritesMenu;
    PlistArray _arrayFavoriteServer;
};
