// exifdump FILE...: one JSON object per line and file with the item values an import would
// take from the file's metadata, plus its EXIF orientation as Rotation.
#include "store/JpegWrapper.h"
#include "store/PhotoItemTags.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fputs("usage: exifdump FILE...\n", stderr);
        return 2;
    }
    for (const QString &file : files) {
        QJsonObject object;
        object.insert(QStringLiteral("SourceFile"), file);
        bool opened = false;
        const QMap<QString, QString> values = ReadPhotoItemTags(file, &opened);
        if (!opened) {
            object.insert(QStringLiteral("error"), QStringLiteral("not a readable JPEG"));
        } else {
            for (auto it = values.begin(); it != values.end(); ++it)
                object.insert(it.key(), it.value());
            object.insert(QStringLiteral("Rotation"), GetEXIFRotation(file));
        }
        const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}
