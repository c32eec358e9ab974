/*
 * Keeps a list of favourite FTP servers, offers it in a menu button and fills the login window's
 * fields from the chosen entry. The list lives in a property list file and the passwords in the
 * Keychain, filed under the entry's URL, which is therefore the key for both. Passwords still
 * found in the file are moved to the Keychain when the list is loaded or saved. The menu's actions
 * hold positions in _arrayFavoriteServer, so listFavoriteName() has to run after the array
 * changes.
 */
#include "publish/FTPLoginManager.h"

#include "platform/InputLimits.h"
#include "platform/Keychain.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "platform/SysLog.h"
#include "platform/UserAccount.h"
#include "store/CommonFunctions.h"
#include "store/ui/AlertSheets.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QUrl>

namespace {

const QString kURL = QStringLiteral("URL");
const QString kAddress = QStringLiteral("ADDRESS");
const QString kLogin = QStringLiteral("LOGIN");
const QString kPassword = QStringLiteral("PASSWORD");
const QString kDirectory = QStringLiteral("DIRECTORY");

QString service()
{
    return QString::fromLatin1(FTPLoginManager::kKeychainService);
}

} // namespace

// fields is read by position: address, login, password, folder. The constructor reads no file, so
// the saved servers join the menu when refreshFavoriteServerList() is called. The button and its
// menu belong to the window through Qt's parent links.
FTPLoginManager::FTPLoginManager(QWidget *windowServerLogin, QList<QLineEdit *> fields,
                                 std::function<void()> updateFTPURL)
    : QObject(windowServerLogin), windowServerLogin(windowServerLogin), fields(std::move(fields)),
      updateFTPURL(std::move(updateFTPURL)), button(new QToolButton(windowServerLogin)),
      favoritesMenu(new QMenu(button))
{
    button->setText(LocalizedString(QStringLiteral("FavoriteServers")));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(favoritesMenu);
    listFavoriteName();
}

QString FTPLoginManager::favoriteServersPath()
{
    return GetUserDataPath() + QStringLiteral("/FavoriteServers.plist");
}

QString FTPLoginManager::favoriteURL(const QString &login, const QString &address,
                                     const QString &folder)
{
    const QString user = QString::fromUtf8(QUrl::toPercentEncoding(login));
    // The login a@b becomes a%40b, leaving one bare @ before the address, and the folder www
    // becomes /www/. All five values go into one arg() call, because in a chain the %40 of the
    // login would be taken for a placeholder.
    return QStringLiteral("ftp://%1@%2%3%4%5")
        .arg(user, address, folder.startsWith(u'/') ? QString() : QStringLiteral("/"), folder,
             folder.endsWith(u'/') ? QString() : QStringLiteral("/"));
}

void FTPLoginManager::refreshFavoriteServerList()
{
    loadFavoriteServerList();
    listFavoriteName();
}

void FTPLoginManager::loadFavoriteServerList()
{
    _arrayFavoriteServer.clear();
    const QString path = favoriteServersPath();
    if (!QFileInfo::exists(path))
        return;
    QString why;
    const std::optional<PlistValue> root =
        PropertyList::readFile(path, &why, {InputLimits::kSettings});
    if (!root || !root->isArray()) {
        const QString aside = path + QStringLiteral(".unreadable");
        if (why.isEmpty())
            why = QStringLiteral("not a list");
        SysLog(QStringLiteral("cannot read '%1' (%2); it is set aside as '%3'.")
                   .arg(path, why, aside));
        // rename() doesn't overwrite, so an older file set aside has to go first. Once moved, the
        // unreadable file is out of reach of the next save, which writes to path.
        QFile::remove(aside);
        const bool setAside = QFile::rename(path, aside);
        // The user's servers are gone from the menu: they are told where the file went.
        ErrorMessageWithTitle(
            LocalizedString(QStringLiteral("FavoriteServersNotRead")),
            setAside
                ? LocalizedString(QStringLiteral("MessageFavoriteServersSetAside"))
                      .arg(path, why, aside)
                : LocalizedString(QStringLiteral("MessageFavoriteServersNotRead")).arg(path, why),
            windowServerLogin);
        return;
    }
    bool moved = false;
    for (const PlistValue &entry : *root->array()) {
        if (!entry.isDict())
            continue;
        PlistValue favorite = entry;
        // The call stands before || moved, or the first success would stop the remaining entries
        // from being moved.
        moved = moveLegacyPassword(*favorite.dict()) || moved;
        _arrayFavoriteServer.append(std::move(favorite));
    }
    if (moved)
        saveFavoriteServerList();
}

// Moves a password kept in the record to the Keychain and returns true when the record changed.
// One already in the Keychain wins, and the record's copy is dropped. The copy is removed only
// after a find or store has succeeded; with the Keychain failing it stays, and the next load or
// save tries again.
bool FTPLoginManager::moveLegacyPassword(PlistDict &favorite)
{
    const PlistValue *legacy = favorite.find(kPassword);
    if (!legacy)
        return false;
    const QString url = favorite.string(kURL);
    const Keychain::Result stored = Keychain::findPassword(service(), url);
    if (!stored.ok() && stored.status != Keychain::Status::NotFound)
        return false;
    if (!stored.ok() && !Keychain::storePassword(service(), url, legacy->toString()).ok())
        return false;
    favorite.remove(kPassword);
    return true;
}

bool FTPLoginManager::saveFavoriteServerList(QString *error)
{
    // A password the Keychain refused at loading gets another try before the file is written; a
    // record without one is left as it is.
    for (PlistValue &favorite : _arrayFavoriteServer)
        if (PlistDict *dict = favorite.dict())
            moveLegacyPassword(*dict);
    QDir().mkpath(QFileInfo(favoriteServersPath()).absolutePath());
    return PropertyList::writeFile(favoriteServersPath(), PlistValue(_arrayFavoriteServer), error);
}

void FTPLoginManager::listFavoriteName()
{
    favoritesMenu->clear();
    QAction *local = favoritesMenu->addAction(LocalizedString(QStringLiteral("LocalServer")));
    connect(local, &QAction::triggered, this, &FTPLoginManager::actionSelectLocalServer);
    favoritesMenu->addSeparator();
    for (int n = 0; n < _arrayFavoriteServer.size(); ++n) {
        const PlistDict *favorite = _arrayFavoriteServer.at(n).dict();
        QAction *item = favoritesMenu->addAction(favorite ? favorite->string(kURL) : QString());
        // Positions follow menuTitles(): 0 is the button, 1 the local server, 2 the separator, so
        // the first favourite is 3. actionSelectFavoriteServer() takes the 3 off again.
        connect(item, &QAction::triggered, this, [this, n] { actionSelectFavoriteServer(n + 3); });
    }
    if (!_arrayFavoriteServer.isEmpty())
        favoritesMenu->addSeparator();
    QAction *clear = favoritesMenu->addAction(LocalizedString(QStringLiteral("ClearMenu")));
    connect(clear, &QAction::triggered, this, &FTPLoginManager::actionClearAllFavoriteServers);
}

QStringList FTPLoginManager::menuTitles() const
{
    QStringList titles{button->text()};
    for (const QAction *action : favoritesMenu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}

bool FTPLoginManager::addFavoriteName(QString *error)
{
    if (fields.size() < 4)
        return false;
    const QString address = fields[0]->text();
    const QString login = fields[1]->text();
    const QString password = fields[2]->text();
    const QString folder = fields[3]->text();
    const QString url = favoriteURL(login, address, folder);

    PlistDict record;
    record.insert(kURL, url);
    record.insert(kAddress, address);
    record.insert(kLogin, login);
    record.insert(kDirectory, folder);
    bool replaced = false;
    // The URL holds login, address and folder, so the same server with another folder is an entry
    // of its own. A match is replaced as a whole, and a password left in the old record goes with
    // it.
    for (PlistValue &favorite : _arrayFavoriteServer) {
        if (favorite.dict() && favorite.dict()->string(kURL) == url) {
            favorite = PlistValue(record);
            replaced = true;
        }
    }
    if (!replaced)
        _arrayFavoriteServer.append(PlistValue(record));

    // An empty field deletes the stored password; otherwise choosing the entry later would fill in
    // the old one.
    const Keychain::Result stored = password.isEmpty()
                                        ? Keychain::deletePassword(service(), url)
                                        : Keychain::storePassword(service(), url, password);
    if (!stored.ok() && error)
        *error = stored.error;
    // On a Keychain failure the record stays in the list; actionAddToFavoriteName() still saves it
    // and then tells the user about the password.
    return stored.ok();
}

void FTPLoginManager::actionAddToFavoriteName()
{
    QString keychainError;
    const bool passwordStored = addFavoriteName(&keychainError);
    listFavoriteName();
    QString writeError;
    if (!saveFavoriteServerList(&writeError)) {
        ErrorMessage(LocalizedString(QStringLiteral("MessageFavoriteServerIsNotSaved"))
                         .replace(QLatin1String("%@"), writeError),
                     windowServerLogin);
        return;
    }
    if (!passwordStored) {
        ErrorMessageWithTitle(LocalizedString(QStringLiteral("PasswordNotStored")),
                              LocalizedString(QStringLiteral("MessagePasswordIsNotStored"))
                                  .replace(QLatin1String("%@"), keychainError),
                              windowServerLogin);
        return;
    }
    InfoMessage(LocalizedString(QStringLiteral("MessageFavoriteServerIsSaved")), windowServerLogin);
}

QString FTPLoginManager::storedPassword(const PlistDict &favorite) const
{
    const Keychain::Result stored = Keychain::findPassword(service(), favorite.string(kURL));
    // The record's own copy serves while the Keychain hasn't taken it; without either the field
    // ends up empty.
    return stored.ok() ? stored.password : favorite.string(kPassword);
}

void FTPLoginManager::actionSelectFavoriteServer(int menuIndex)
{
    const int index = menuIndex - 3;
    if (index < 0 || index >= _arrayFavoriteServer.size() || fields.size() < 4)
        return;
    const PlistDict *favorite = _arrayFavoriteServer.at(index).dict();
    if (!favorite)
        return;
    fields[0]->setText(favorite->string(kAddress));
    fields[1]->setText(favorite->string(kLogin));
    fields[2]->setText(storedPassword(*favorite));
    fields[3]->setText(favorite->string(kDirectory));
    // Called after the four fields are set, so it sees the whole entry.
    if (updateFTPURL)
        updateFTPURL();
}

void FTPLoginManager::actionSelectLocalServer()
{
    if (fields.size() < 4)
        return;
    fields[0]->setText(QStringLiteral("127.0.0.1"));
    fields[1]->setText(UserAccountName());
    fields[2]->setText(QString());
    fields[3]->setText(QStringLiteral("Sites/ovserver"));
}

void FTPLoginManager::actionClearAllFavoriteServers()
{
    _arrayFavoriteServer.clear();
    QString error;
    if (!saveFavoriteServerList(&error))
        ErrorMessage(LocalizedString(QStringLiteral("MessageFavoriteServerIsNotSaved"))
                         .replace(QLatin1String("%@"), error),
                     windowServerLogin);
    // The array is empty even when writing failed, so the menu is rebuilt in both cases.
    listFavoriteName();
}
