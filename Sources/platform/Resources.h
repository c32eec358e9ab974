// Bundle resources by name and the localized strings table (Localizable.strings, in the
// "Key" = "Text"; format). The table is read once, on first use; safe on any thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// The text for key, or key itself when the table has none.
QString LocalizedString(const QString &key);

namespace Resources {

// The folder resources are read from: $ORVO_RESOURCES, then <exe>/../share/orvo-studio,
// then the source tree's Resources folder.
QString directory();
// The absolute path of a resource (name may hold sub-folders: "templates/map.html"); empty
// when it does not exist or name leaves the folder.
QString path(const QString &name);

// Parses a strings table: "Key" = "Text"; entries, /* */ and // comments, escapes \" \\ \n
// \t and \Uxxxx. Malformed entries are skipped; a later entry replaces an earlier one.
QHash<QString, QString> parseStrings(const QString &text);

// Tests: read the strings table from this file instead (empty: back to the default).
void useStringsFile(const QString &path);

} // namespace Resources
