// One QApplication per test program, under the offscreen platform, with HOME, the XDG folders,
// the user defaults file and the keychain pointed at a scratch folder of its own, so that no
// test touches the machine's own settings. Main thread only.
#pragma once

#include <QString>
#include <functional>

namespace AppTestEnvironment {

// Sets everything up on first call; returns the scratch home folder.
QString home();
// home() + "/Documents/Orvo User Data".
QString userDataPath();
// A new empty folder under the scratch home.
QString newFolder(const QString &name);
// Processes events until done() or the time-out; returns done().
bool pumpUntil(const std::function<bool()> &done, int msecs = 10000);
// Copies a fixture photo to a folder under a new name.
bool copyFixturePhoto(const QString &fixtureName, const QString &targetPath);

} // namespace AppTestEnvironment
