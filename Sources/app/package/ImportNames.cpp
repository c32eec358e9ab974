/*
 * Chooses a file name that is free in a destination folder, both on the disk and among the names a
 * running import has claimed. Each numbered candidate is built from the first split of the name,
 * so numbers do not pile up. Given reservations, it claims the result before returning, as the
 * file itself may not exist yet.
 */
#include "app/package/ImportNames.h"

#include "store/ImageFileOperations.h"

#include <QFileInfo>

namespace {

struct SplitName
{
    QString base;
    QString extension; // without the dot; empty when the name has none
    bool hasDot = false;
};

SplitName splitName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot (".hidden") names no extension.
    if (dot <= 0)
        return {name, QString(), false};
    return {name.left(dot), name.mid(dot + 1), true};
}

bool isTaken(const QString &folder, const QString &name, const NameReservations *reserved)
{
    if (reserved && reserved->contains(name))
        return true;
    // exists() follows links and is false for a dangling one, which still occupies the name.
    const QFileInfo info(folder + QLatin1Char('/') + name);
    return info.exists() || info.isSymLink();
}

} // namespace

QString DestinationFileName(const QString &folder, const QString &sourcePath, bool asJpeg,
                            NameReservations *reserved)
{
    QString name = QFileInfo(sourcePath).fileName();
    SplitName parts = splitName(name);
    if (asJpeg && !IsJpegFile(name)) {
        parts.extension = parts.extension == parts.extension.toUpper() ? QStringLiteral("JPG")
                                                                       : QStringLiteral("jpg");
        parts.hasDot = true;
        name = parts.base + QLatin1Char('.') + parts.extension;
    }
    // With a.jpg and a(1).jpg taken, the loop ends at a(2).jpg.
    for (int n = 1; isTaken(folder, name, reserved); ++n) {
        name = parts.base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')');
        if (parts.hasDot)
            name += QLatin1Char('.') + parts.extension;
    }
    if (reserved)
        reserved->insert(name);
    return name;
}
