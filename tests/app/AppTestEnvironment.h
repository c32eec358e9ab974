// One QApplication per test program, under the offscreen platform, with HOME, the XDG folders,
// the user defaults file and the keychain pointed at a scratch folder of its own, so that no
// test touches the machine's own settings (and the drawn map aimed at 127.0.0.1, as
// KeepMapsOffline does). Main thread only.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <functional>

class QWidget;

namespace AppTestEnvironment {

// Sets everything up on first call; returns the scratch home folder.
QString home();
// As home(), for tests that show web views: first an X server of the process's own and, as
// root (CI), Chromium without its sandbox. False (with the reason) when no X server started.
bool homeWithWebEngine(QString *error = nullptr);
// home() + "/Documents/Orvo User Data".
QString userDataPath();
// A new empty folder under the scratch home.
QString newFolder(const QString &name);
// Processes events until done(); false only when the failure cap passed first.
bool pumpUntil(const std::function<bool()> &done);
// The informative text of the alert that opens on window (closing it); empty when none came.
QString takeAlert(QWidget *window);
// Closes every open alert, and the alerts their answers open in turn, until none is left, so
// that no test leaves one to the next. False when alerts still came at the failure cap.
bool dismissAlerts();
// Processes events until the timers started so far with a short delay have fired.
void runPendingTimers();
// Copies a fixture photo to a folder under a new name.
bool copyFixturePhoto(const QString &fixtureName, const QString &targetPath);

// An album package NAME.album in a new folder, its items holding the given values. Each File
// gets a 64 x 48 thumbnail; with photos, a camera photo in the photos folder; with previews,
// a preview like its thumbnail.
using ItemValues = QMap<QString, QString>;
QString makeAlbum(const QString &name, const QList<ItemValues> &items, bool photos = false,
                  bool previews = false);
// Items whose files are p1.jpg ... pN.jpg.
QList<ItemValues> numberedItems(int n);

} // namespace AppTestEnvironment
