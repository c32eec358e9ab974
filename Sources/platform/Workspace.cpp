// GIO's headers name struct members "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "platform/SysLog.h"
#include "platform/Task.h"
#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <memory>

namespace {

// Programs are tried from left to right and the first one found wins, so the order is the
// preference. A null ends a shorter row; a full row such as Finder's has none and ends with the
// array.
constexpr Workspace::KnownApplication kKnownApplications[] = {
    {"Google Earth", {"google-earth-pro", "googleearth", "google-earth", nullptr}},
    {"Finder", {"nautilus", "dolphin", "nemo", "thunar"}},
    {"Bluetooth File Exchange", {"bluetooth-sendto", nullptr, nullptr, nullptr}},
};

// Gives back exactly one reference, so a GPtr must be handed a reference of its own. A borrowed
// pointer needs g_object_ref first, as findAppInfo does for a list element.
struct GObjectDeleter
{
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectDeleter>;

// Owns the GError a GIO call may store through &error.error. The pointer stays null on success,
// and message() is then a null string. Use a new holder for each call, since GIO expects the
// pointer to be null on entry.
struct GErrorHolder
{
    GError *error = nullptr;
    ~GErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
    QString message() const { return error ? QString::fromUtf8(error->message) : QString(); }
};

// Takes ownership of text and frees it after copying; g_free accepts null. Pass only strings the
// caller owns, never one borrowed from a GIO object.
QString fromGChars(gchar *text)
{
    QString result = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}

// Copies the strings out, so the result stays usable after info is released. The id is null for an
// application without a desktop entry and becomes an empty string here.
Workspace::Application describe(GAppInfo *info)
{
    Workspace::Application app;
    app.id = QString::fromUtf8(g_app_info_get_id(info) ? g_app_info_get_id(info) : "");
    app.name = QString::fromUtf8(g_app_info_get_display_name(info));
    app.executable = QString::fromUtf8(g_app_info_get_executable(info));
    return app;
}

// The content type of a file, from its contents when it exists, else from its name.
QString contentTypeOf(const QString &path)
{
    GPtr<GFile> file(g_file_new_for_path(QFile::encodeName(path).constData()));
    // A missing or unreadable file gives null instead of an info object, and the code then falls
    // through to the guess from the name.
    GPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                           G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (info && g_file_info_get_content_type(info.get()))
        return QString::fromUtf8(g_file_info_get_content_type(info.get()));
    gboolean uncertain = FALSE;
    // With no data and length 0 only the name counts: "report.pdf" is judged by its ending. The
    // returned string is newly allocated, so fromGChars has to free it.
    return fromGChars(g_content_type_guess(
        QFile::encodeName(QFileInfo(path).fileName()).constData(), nullptr, 0, &uncertain));
}

bool launchAppInfo(GAppInfo *info, const QString &path)
{
    GPtr<GFile> file(g_file_new_for_path(QFile::encodeName(path).constData()));
    // The list only borrows the file, which the GPtr keeps alive during the launch. That is why
    // g_list_free, which frees just the nodes, is right below; g_list_free_full would release the
    // file twice.
    GList *files = g_list_append(nullptr, file.get());
    GErrorHolder error;
    const bool ok = g_app_info_launch(info, files, nullptr, &error.error);
    g_list_free(files);
    if (!ok)
        SysLog(QStringLiteral("Could not open a file with %1: %2")
                   .arg(QString::fromUtf8(g_app_info_get_name(info)), error.message()));
    return ok;
}

// The installed application whose desktop id or display name is the given one.
GPtr<GAppInfo> findAppInfo(const QString &application)
{
    GList *all = g_app_info_get_all();
    GPtr<GAppInfo> found;
    // Stops at the first match, so with two applications of the same name the one GIO lists first
    // is taken.
    for (GList *l = all; l && !found; l = l->next) {
        auto *info = static_cast<GAppInfo *>(l->data);
        const QString id =
            QString::fromUtf8(g_app_info_get_id(info) ? g_app_info_get_id(info) : "");
        // The ending may be left out: "org.gnome.eog" finds "org.gnome.eog.desktop". Ids are
        // compared with case, names without.
        const bool idMatches =
            !id.isEmpty() && (id == application || id == application + QStringLiteral(".desktop"));
        const bool nameMatches = QString::fromUtf8(g_app_info_get_name(info))
                                     .compare(application, Qt::CaseInsensitive) == 0;
        // Takes a reference of its own, because freeing the list below drops the one the list
        // holds.
        if (idMatches || nameMatches)
            found.reset(G_APP_INFO(g_object_ref(info)));
    }
    g_list_free_full(all, g_object_unref);
    return found;
}

bool openFolderOf(const QString &path)
{
    return Workspace::openFile(QFileInfo(path).absolutePath());
}

} // namespace

bool Workspace::openURL(const QUrl &url)
{
    // A relative reference such as "page.html" can be a valid QUrl, but without a scheme there is
    // no handler to look up.
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    GErrorHolder error;
    const bool ok =
        g_app_info_launch_default_for_uri(url.toEncoded().constData(), nullptr, &error.error);
    // User name, password and query are left out of the log, as they may hold private data.
    if (!ok)
        SysLog(QStringLiteral("Could not open %1: %2")
                   .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery),
                        error.message()));
    return ok;
}

bool Workspace::openFile(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    // The path is made absolute so that the file URL is complete, and toEncoded in openURL later
    // escapes it: a space becomes %20.
    return openURL(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool Workspace::launchProgram(const QString &program, const QStringList &arguments)
{
    // The program is looked up first, so an unknown one gives false without a start attempt. True
    // means only that the process was started; it runs on by itself and its exit code is not seen.
    const QString found = Task::findProgram(program);
    if (found.isEmpty())
        return false;
    return QProcess::startDetached(found, arguments);
}

// Compares the whole name without case, then takes the first program of the row that is installed:
// "finder" gives the path of dolphin when nautilus is missing. An empty result means an unknown
// name or none of its programs found, and openFileWithApplication then goes on to its next way.
QString Workspace::programForApplicationName(const QString &name)
{
    for (const KnownApplication &known : kKnownApplications) {
        if (name.compare(QString::fromLatin1(known.name), Qt::CaseInsensitive) != 0)
            continue;
        for (const char *program : known.programs) {
            if (!program)
                break;
            QString found = Task::findProgram(QString::fromLatin1(program));
            if (!found.isEmpty())
                return found;
        }
    }
    return QString();
}

// Tries the readings of application from the most to the least specific: a path, a desktop id, a
// known display name, an installed application, and last a program name. The first reading that
// applies decides; when its launch fails, the later ones are not tried.
bool Workspace::openFileWithApplication(const QString &path, const QString &application)
{
    if (application.isEmpty() || path.isEmpty())
        return false;
    // The started program gets the full path, so it need not share this process's working folder
    // to find the file.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (application.contains(QLatin1Char('/')))
        return launchProgram(application, {absolute});
    // A desktop id is never taken for a program name, so an unknown one ends here with false.
    if (application.endsWith(QStringLiteral(".desktop"))) {
        if (const auto info = findAppInfo(application))
            return launchAppInfo(info.get(), absolute);
        return false;
    }
    // Checked before the installed applications, so a name in the table goes to its listed
    // programs even when a desktop entry has the same name.
    const QString known = programForApplicationName(application);
    if (!known.isEmpty())
        return launchProgram(known, {absolute});
    if (const auto info = findAppInfo(application))
        return launchAppInfo(info.get(), absolute);
    return launchProgram(application, {absolute});
}

QList<Workspace::Application> Workspace::applicationsForFile(const QString &path)
{
    QList<Application> apps;
    const QString type = contentTypeOf(path);
    if (type.isEmpty())
        return apps;
    const QByteArray typeBytes = type.toUtf8();
    QSet<QString> seen;
    auto add = [&](GAppInfo *info) {
        Application app = describe(info);
        // The default application can come up again in the full list, so entries are told apart by
        // desktop id, or by executable where there is no id.
        const QString key = app.id.isEmpty() ? app.executable : app.id;
        if (!seen.contains(key)) {
            seen.insert(key);
            apps.append(app);
        }
    };
    // Added before the list, which keeps the default in first place; its later duplicate is then
    // skipped.
    if (GPtr<GAppInfo> def{g_app_info_get_default_for_type(typeBytes.constData(), FALSE)})
        add(def.get());
    GList *all = g_app_info_get_all_for_type(typeBytes.constData());
    for (GList *l = all; l; l = l->next)
        add(static_cast<GAppInfo *>(l->data));
    g_list_free_full(all, g_object_unref);
    return apps;
}

std::optional<Workspace::Application> Workspace::defaultApplicationForFile(const QString &path)
{
    const QString type = contentTypeOf(path);
    if (type.isEmpty())
        return std::nullopt;
    GPtr<GAppInfo> def{g_app_info_get_default_for_type(type.toUtf8().constData(), FALSE)};
    if (!def)
        return std::nullopt;
    return describe(def.get());
}

// Collects the recommended applications, accepts the default if it is one of them or names the
// type itself, and otherwise takes the first recommended one. With no recommended ones and a
// default meant only for a broader type, the result is empty.
std::optional<Workspace::Application> Workspace::applicationDeclaringTypeOf(const QString &path)
{
    const QByteArray type = contentTypeOf(path).toUtf8();
    if (type.isEmpty())
        return std::nullopt;
    // The recommended ones are those meant for the type itself, by their entry or the user's
    // choice; the default may be the one of a type the file's is a kind of. An entry in a
    // folder without a desktop database is known only as a default, by what it says it opens.
    GList *recommended = g_app_info_get_recommended_for_type(type.constData());
    // GIO may hand out separate objects for the same application, so they are compared with
    // g_app_info_equal and not by pointer. The array of supported types may be null and otherwise
    // ends with a null, hence both tests in the second loop.
    const auto meantForType = [&](GAppInfo *info) {
        for (GList *l = recommended; l; l = l->next)
            if (g_app_info_equal(static_cast<GAppInfo *>(l->data), info))
                return true;
        for (const char **types = g_app_info_get_supported_types(info); types && *types; ++types)
            if (g_content_type_equals(*types, type.constData()))
                return true;
        return false;
    };
    std::optional<Application> found;
    if (GPtr<GAppInfo> def{g_app_info_get_default_for_type(type.constData(), FALSE)};
        def && meantForType(def.get()))
        found = describe(def.get());
    else if (recommended)
        found = describe(static_cast<GAppInfo *>(recommended->data));
    // Freed only now, since meantForType and the fallback read the list. found holds copied
    // strings and does not depend on it.
    g_list_free_full(recommended, g_object_unref);
    return found;
}

bool Workspace::revealFile(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return openFolderOf(absolute);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
    // The call is asynchronous with a limit of 3000 ms, so the caller never waits for the file
    // manager. True below therefore means the request was sent, not that a window opened.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [absolute](QDBusPendingCallWatcher *w) {
                         // A missing service and a timeout both arrive here as errors. The path
                         // was captured by value because revealFile has long returned by then.
                         if (w->isError())
                             openFolderOf(absolute);
                         w->deleteLater();
                     });
    return true;
}

bool Workspace::setCustomIcon(const QString &path, const QString &iconPath)
{
    if (!QFileInfo::exists(path) || !QFileInfo::exists(iconPath))
        return false;
    GPtr<GFile> file(g_file_new_for_path(QFile::encodeName(path).constData()));
    // Only the URI of the image is stored, not the image, so the icon file has to stay where it
    // is. customIcon turns the URI back into a path.
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(iconPath).absoluteFilePath()).toEncoded();
    GErrorHolder error;
    return g_file_set_attribute_string(file.get(), "metadata::custom-icon", uri.constData(),
                                       G_FILE_QUERY_INFO_NONE, nullptr, &error.error);
}

bool Workspace::moveToTrash(const QString &path)
{
    // mkpath also succeeds for folders that are already there, so false comes only when one is
    // missing and cannot be made. Both are needed before the move: files for the content, info for
    // the record of where it came from.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty() || !QDir().mkpath(dataHome + QStringLiteral("/Trash/files")) ||
        !QDir().mkpath(dataHome + QStringLiteral("/Trash/info")))
        return false;
    return QFile::moveToTrash(path);
}

bool Workspace::removeCustomIcon(const QString &path)
{
    if (!QFileInfo::exists(path))
        return true;
    GPtr<GFile> file(g_file_new_for_path(QFile::encodeName(path).constData()));
    GErrorHolder error;
    // Setting the attribute with the invalid type and no value is GIO's way of removing it.
    g_file_set_attribute(file.get(), "metadata::custom-icon", G_FILE_ATTRIBUTE_TYPE_INVALID,
                         nullptr, G_FILE_QUERY_INFO_NONE, nullptr, &error.error);
    // The answer comes from reading the icon back, not from the call above, so a file that never
    // had one also gives true.
    return customIcon(path).isEmpty();
}

QString Workspace::customIcon(const QString &path)
{
    GPtr<GFile> file(g_file_new_for_path(QFile::encodeName(path).constData()));
    GPtr<GFileInfo> info(g_file_query_info(file.get(), "metadata::custom-icon",
                                           G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (!info)
        return QString();
    const char *value = g_file_info_get_attribute_string(info.get(), "metadata::custom-icon");
    return value ? QUrl::fromEncoded(value).toLocalFile() : QString();
}
