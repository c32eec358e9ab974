// Writes a small album package for tests from a few lines: the studio.data folders, a
// studio.plist written as plain XML (not through the album code, so the reader is checked
// against an independent writer) and the files given by relative path. Header-only; safe on
// any thread.
#pragma once

#include "TestSupport.h"

#include <QDir>
#include <QList>
#include <QMap>
#include <QString>

namespace AlbumFixture {

using Values = QMap<QString, QString>;

inline QString xmlEscaped(const QString &text)
{
    QString out = text.toHtmlEscaped();
    return out;
}

inline QByteArray plistXml(const Values &head, const QList<Values> &items)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                 "<plist version=\"1.0\">\n<dict>\n<key>Head</key>\n<dict>\n");
    auto dict = [&](const Values &values) {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            xml += QStringLiteral("<key>%1</key><string>%2</string>\n")
                       .arg(xmlEscaped(it.key()), xmlEscaped(it.value()));
    };
    dict(head);
    xml += QStringLiteral("</dict>\n<key>Items</key>\n<array>\n");
    for (qsizetype i = 0; i < items.size(); ++i) {
        Values item = items[i];
        item.insert(QStringLiteral("ID"), QString::number(i + 1));
        xml += QStringLiteral("<dict>\n");
        dict(item);
        xml += QStringLiteral("</dict>\n");
    }
    xml += QStringLiteral("</array>\n</dict>\n</plist>\n");
    return xml.toUtf8();
}

// folder/name.album with the items (IDs 1..n in order) and the files (path relative to the
// package -> bytes). Returns the package path, or "" when something could not be written.
inline QString write(const QString &folder, const QString &name, const QList<Values> &items,
                     const QMap<QString, QByteArray> &files = {})
{
    const QString package = folder + QLatin1Char('/') + name + QStringLiteral(".album");
    for (const char *sub :
         {"studio.data/size_full", "studio.data/size_preview", "studio.data/size_thumbnail"})
        if (!QDir().mkpath(package + QLatin1Char('/') + QLatin1String(sub)))
            return QString();
    const Values head{
        {QStringLiteral("Format"), QStringLiteral("com.velnortech.orvo.studio.datalist")},
        {QStringLiteral("Version"), QStringLiteral("1.1")},
        {QStringLiteral("Title"), name}};
    if (!TestSupport::writeFile(package + QStringLiteral("/studio.data/studio.plist"),
                                plistXml(head, items)))
        return QString();
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        if (!TestSupport::writeFile(package + QLatin1Char('/') + it.key(), it.value()))
            return QString();
    return package;
}

} // namespace AlbumFixture
