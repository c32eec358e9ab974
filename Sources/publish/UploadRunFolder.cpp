#include "publish/UploadRunFolder.h"

#include "store/CommonFunctions.h"

#include <QDateTime>
#include <QDir>
#include <cstdlib>

QString MakeUploadRunFolder()
{
    const QString parent = GetTemporaryFilesPath();
    QDir().mkpath(parent);
    QByteArray pattern = (parent + QStringLiteral("/~") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyMMddHHmmss")) +
                          QStringLiteral("-XXXXXX"))
                             .toLocal8Bit();
    return mkdtemp(pattern.data()) ? QString::fromLocal8Bit(pattern) : QString();
}
