// Opening files and URLs with other applications, the applications that open a file,
// revealing a file in the file manager and custom folder icons: what the desktop offers,
// over GIO and the FileManager1 D-Bus interface. Static functions; main thread only
// (they start programs and talk to the session bus, but never wait for them).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class Workspace
{
public:
    struct Application
    {
        QString id;         // desktop entry id ("org.gnome.eog.desktop"), empty for a program
        QString name;       // name to show
        QString executable; // program path or name
    };

    // Opens the file with its default application. False when none could be started.
    static bool openFile(const QString &path);
    // Opens the URL (http, https, file, mailto...) with its default handler.
    static bool openURL(const QUrl &url);
    // Opens the file with the application given as a desktop entry id, a program path, a
    // program name on PATH or a display name listed in knownApplications(). Argument list only.
    static bool openFileWithApplication(const QString &path, const QString &application);
    // Starts a program detached with arguments (never through a shell).
    static bool launchProgram(const QString &program, const QStringList &arguments);

    // The applications that declare they open the file's type; the default one first.
    static QList<Application> applicationsForFile(const QString &path);
    static std::optional<Application> defaultApplicationForFile(const QString &path);
    // The application for the file's own type: the default one when it declares that type
    // itself, else the first that does. None when only applications of a type it is a kind of
    // would take it (a browser for XML, of which KML is one).
    static std::optional<Application> applicationDeclaringTypeOf(const QString &path);

    // Shows the file selected in the file manager; when no file manager answers on the
    // session bus, opens its folder instead.
    static bool revealFile(const QString &path);

    // Sets an image as the custom icon of a file or folder (GIO metadata::custom-icon).
    // False where the desktop keeps no such metadata; nothing else changes then.
    static bool setCustomIcon(const QString &path, const QString &iconPath);
    static QString customIcon(const QString &path);
    // Moves a file to the user's freedesktop Trash; false (the file stays) when the Trash's
    // folders cannot be made, where Qt's own move would put the file into the working folder.
    static bool moveToTrash(const QString &path);

    // Removes a custom icon set by setCustomIcon; true when none is left.
    static bool removeCustomIcon(const QString &path);

    // Display names of applications and the programs that stand for them here.
    struct KnownApplication
    {
        const char *name;
        const char *programs[4];
    };
    static QString programForApplicationName(const QString &name);
};
