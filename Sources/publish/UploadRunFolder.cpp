/*
 * Clears abandoned run folders, then makes a new one and passes an open descriptor on it to the
 * caller's RunHold. The name built here and the expression in RemoveUploadRunLeftovers must agree,
 * or leftovers would never be recognised.
 */
#include "publish/UploadRunFolder.h"

#include "platform/RunHold.h"
#include "store/CommonFunctions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

QString MakeUploadRunFolder(RunHold &hold)
{
    RemoveUploadRunLeftovers();
    const QString parent = GetTemporaryFilesPath();
    QDir().mkpath(parent);
    QByteArray pattern = (parent + QStringLiteral("/~") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyMMddHHmmss")) +
                          QStringLiteral("-XXXXXX"))
                             .toLocal8Bit();
    // mkdtemp fills in the X characters in place, so pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data()))
        return QString();
    const QString folder = QString::fromLocal8Bit(pattern);
    if (hold.adopt(::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)))
        return folder;
    // Without a hold another run could remove the folder during the upload, so it is given up now.
    QDir(folder).removeRecursively();
    return QString();
}

void RemoveUploadRunLeftovers()
{
    static const QRegularExpression runName(QStringLiteral("^~\\d{12}-[A-Za-z0-9]{6}$"));
    RunHold::removeUnheld(GetTemporaryFilesPath(),
                          [](const QString &name) { return runName.match(name).hasMatch(); });
}
