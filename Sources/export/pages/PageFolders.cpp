/*
 * Does the file work of an export package in small steps, each returning whether it succeeded.
 * Failures found here go through one helper that stores the reason, so callers can chain steps
 * with && and stop at the first failure with its reason still in place. Text is written whole
 * through WholeFile, while folder trees are copied entry by entry, so a copy that fails midway
 * leaves behind what it had already made.
 */
#include "export/pages/PageFolders.h"

#include "export/pages/PageText.h"
#include "platform/Resources.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace PageFolders {

namespace {

// Returns false so that a caller can leave with "return fail(...)"; a null error pointer only
// drops the reason.
bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

} // namespace

bool writeText(const QString &path, const QString &text, QString *error)
{
    // Whole or not at all, through a name of its own beside it; not forced to the disk, as the
    // package is made anew by the next export whatever a crash leaves of it.
    QString reason;
    if (!WholeFile::writeFile(path, text.toUtf8(), &reason, WholeFile::NoSync))
        return fail(error, reason);
    return true;
}

bool writeListScript(const QString &folder, const QString &listName, const QString &scriptName,
                     const QString &text, QString *error)
{
    // Both values go into one arg() call, which replaces the markers in a single pass, so a "%1"
    // or "%2" inside the list name or text stays as it is.
    return writeText(folder + QLatin1Char('/') + scriptName,
                     QStringLiteral("(window.OrvoLists = window.OrvoLists || {})[%1] = %2;\n")
                         .arg(PageText::script(listName), PageText::script(text)),
                     error);
}

bool writeList(const QString &folder, const QString &listName, const QString &scriptName,
               const QString &text, QString *error)
{
    // The script is tried only once the list file is written; if it then fails, the list file
    // stays but the result is false.
    return writeText(folder + QLatin1Char('/') + listName, text, error) &&
           writeListScript(folder, listName, scriptName, text, error);
}

bool renameFolder(const QString &from, const QString &to, QString *error)
{
    if (!QFileInfo(from).isDir())
        return fail(error, from + QStringLiteral(": missing"));
    // An existing target is refused before renaming, with the same reason as a rename that fails.
    if (QFileInfo::exists(to) || !QDir().rename(from, to))
        return fail(error, to + QStringLiteral(": cannot be made"));
    return true;
}

bool copyTree(const QString &source, const QString &target, QString *error)
{
    if (!QFileInfo(source).isDir())
        return fail(error, source + QStringLiteral(": missing"));
    if (!QDir().mkpath(target))
        return fail(error, target + QStringLiteral(": cannot be made"));
    // Folders are listed as entries of their own, so empty ones are made too, and hidden files are
    // included.
    QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // With source "r/css", the entry "r/css/img/a.png" gives "img/a.png" and lands in target +
        // "/img/a.png".
        const QString to =
            target + QLatin1Char('/') + QDir(source).relativeFilePath(info.filePath());
        if (info.isDir()) {
            if (!QDir().mkpath(to))
                return fail(error, to + QStringLiteral(": cannot be made"));
        } else if (!QFile::copy(info.absoluteFilePath(), to)) {
            // QFile::copy does not overwrite, so copying a tree onto files that already exist ends
            // here.
            return fail(error, to + QStringLiteral(": cannot be copied"));
        }
    }
    return true;
}

bool copyResourceFolders(const QString &resourceFolder, const QStringList &names,
                         const QString &target, QString *error)
{
    for (const QString &name : names) {
        const QString source = Resources::path(resourceFolder + QLatin1Char('/') + name);
        if (source.isEmpty())
            return fail(error,
                        resourceFolder + QLatin1Char('/') + name + QStringLiteral(": missing"));
        if (!copyTree(source, target + QLatin1Char('/') + name, error))
            return false;
    }
    return true;
}

bool copyResourceFile(const QString &name, const QString &targetFolder, QString *error)
{
    const QString source = Resources::path(name);
    if (source.isEmpty())
        return fail(error, name + QStringLiteral(": missing"));
    const QString target = targetFolder + QLatin1Char('/') + QFileInfo(source).fileName();
    // An earlier copy has to go first because QFile::copy refuses an existing target. The result
    // of remove is not needed: no file there is normal, and one that cannot be removed makes the
    // copy fail.
    QFile::remove(target);
    if (!QFile::copy(source, target))
        return fail(error, target + QStringLiteral(": cannot be copied"));
    return true;
}

} // namespace PageFolders
