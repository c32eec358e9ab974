/*
 * Finds resource files across an ordered list of folders and serves translated text from a strings
 * table kept for the whole process. The first lookup of a text loads the table under a mutex: the
 * file is located, decoded to a QString, parsed into a hash and kept. Later lookups only read that
 * hash, until a new override file drops it and the next lookup loads again. Lookup by name goes
 * through the folders in order for each file, so a folder holding only some resources leaves the
 * rest to later ones.
 */
#include "platform/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringDecoder>
#include <optional>

namespace {

// Order is precedence, as callers stop at the first match. The list is rebuilt on each call, so
// nothing here has to be initialised first.
QStringList candidateFolders()
{
    QStringList folders;
    const QString fromEnvironment = qEnvironmentVariable("ORVO_RESOURCES");
    if (!fromEnvironment.isEmpty())
        folders << fromEnvironment;
    // applicationDirPath() needs an application object; before one exists this folder is left out.
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath() + QStringLiteral("/../share/orvo-studio");
#ifdef ORVO_SOURCE_RESOURCES
    folders << QStringLiteral(ORVO_SOURCE_RESOURCES);
#endif
#ifdef ORVO_GENERATED_RESOURCES
    folders << QStringLiteral(ORVO_GENERATED_RESOURCES);
#endif
    return folders;
}

// Accepts "templates/map.html" but refuses "../x", "/x", "a//b" and "a/", the last two because
// splitting them leaves an empty part.
bool staysInside(const QString &name)
{
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.contains(QLatin1Char('\\')))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    }
    return true;
}

QString decodeStringsFile(const QByteArray &bytes)
{
    // Tables written by other tools are often UTF-16 with a byte-order mark.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // The decoder consumes the byte-order mark, so it doesn't end up in front of the first
        // key.
        auto encoding = QStringConverter::encodingForData(bytes);
        QStringDecoder decoder(encoding.value_or(QStringConverter::Utf16));
        return decoder(bytes);
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    return QString::fromUtf8(bytes);
}

struct StringsTable
{
    // Guards both fields below. An unset table means not loaded yet, while an empty one means
    // loaded without entries, which is not tried again.
    QMutex mutex;
    std::optional<QHash<QString, QString>> table;
    QString overrideFile;
};

StringsTable &stringsTable()
{
    // A function-local static is built on first use, and the language makes that safe when several
    // threads arrive together.
    static StringsTable instance;
    return instance;
}

// A small reader of the strings-table syntax; positions move through one QString.
class StringsParser
{
public:
    explicit StringsParser(const QString &text) : text(text) {}

    QHash<QString, QString> parse()
    {
        QHash<QString, QString> entries;
        while (skipSpaceAndComments()) {
            const qsizetype entryStart = pos;
            QString key, value;
            // The chain stops at the first piece that doesn't fit. Running out of text between
            // pieces also counts as failure, so a last entry without its ";" is dropped; with it,
            // no trailing newline is needed.
            if (readToken(key) && skipSpaceAndComments() && take(QLatin1Char('=')) &&
                skipSpaceAndComments() && readToken(value) && skipSpaceAndComments() &&
                take(QLatin1Char(';'))) {
                entries.insert(key, value);
                continue;
            }
            skipBadEntry(entryStart);
        }
        return entries;
    }

private:
    bool atEnd() const { return pos >= text.size(); }
    QChar current() const { return text.at(pos); }

    // Without making a string of the two characters: this runs at every token.
    bool startsWith(QStringView marker) const
    {
        // sliced() requires pos to be within the text, so callers check atEnd() first.
        return QStringView(text).sliced(pos).startsWith(marker);
    }

    bool take(QChar c)
    {
        if (atEnd() || current() != c)
            return false;
        ++pos;
        return true;
    }

    // Returns false at the end of the text.
    bool skipSpaceAndComments()
    {
        while (!atEnd()) {
            if (current().isSpace()) {
                ++pos;
            } else if (startsWith(u"/*")) {
                const qsizetype end = text.indexOf(QLatin1String("*/"), pos + 2);
                pos = end < 0 ? text.size() : end + 2;
            } else if (startsWith(u"//")) {
                const qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
                pos = end < 0 ? text.size() : end + 1;
            } else {
                return true;
            }
        }
        return false;
    }

    // A malformed entry is dropped up to the next ";" on its line, or the end of its line.
    void skipBadEntry(qsizetype entryStart)
    {
        // Both searches start at the entry, not at pos, because an unclosed quote may have carried
        // pos over many good lines. In "bad x; k = v;" the semicolon at 5 puts pos at 6, and the
        // entry k is still read.
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), entryStart);
        const qsizetype semicolon = text.indexOf(QLatin1Char(';'), entryStart);
        qsizetype next = lineEnd < 0 ? text.size() : lineEnd + 1;
        if (semicolon >= 0 && (lineEnd < 0 || semicolon < lineEnd))
            next = semicolon + 1;
        // pos has to end up beyond entryStart, or parse() would meet the same bad entry forever.
        pos = std::max(next, entryStart + 1);
    }

    // A bare token must have at least one character, whereas a quoted one may be empty. out is
    // expected to be empty on entry, since the quoted form appends to it.
    bool readToken(QString &out)
    {
        if (take(QLatin1Char('"')))
            return readQuoted(out);
        const qsizetype start = pos;
        while (!atEnd() && (current().isLetterOrNumber() || current() == QLatin1Char('_') ||
                            current() == QLatin1Char('.') || current() == QLatin1Char('-')))
            ++pos;
        out = text.mid(start, pos - start);
        return !out.isEmpty();
    }

    // Starts behind the opening quote and leaves pos behind the closing one. Line breaks inside
    // the quotes are kept as text.
    bool readQuoted(QString &out)
    {
        while (!atEnd()) {
            // The plain run up to the next quote or backslash goes in at once.
            qsizetype runEnd = pos;
            while (runEnd < text.size() && text.at(runEnd) != QLatin1Char('"') &&
                   text.at(runEnd) != QLatin1Char('\\'))
                ++runEnd;
            out.append(QStringView(text).sliced(pos, runEnd - pos));
            pos = runEnd;
            if (atEnd())
                return false;
            const QChar c = current();
            ++pos;
            if (c == QLatin1Char('"'))
                return true;
            if (atEnd())
                return false;
            const QChar escaped = current();
            ++pos;
            switch (escaped.unicode()) {
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            case 'U':
            case 'u': {
                bool ok = false;
                // mid() shortens the view near the end of the text instead of failing, which the
                // size check then catches. Each escape gives one UTF-16 unit, so a character
                // beyond U+FFFF takes two: \Ud83d\Ude00.
                const QStringView digits = QStringView(text).mid(pos, 4);
                const uint code = digits.toUInt(&ok, 16);
                if (!ok || digits.size() != 4)
                    return false;
                out += QChar(char16_t(code));
                pos += 4;
                break;
            }
            default: // \" \\ \' and anything else stand for themselves
                out += escaped;
                break;
            }
        }
        return false;
    }

    // Only a reference: the string passed in must outlive the parser.
    const QString &text;
    qsizetype pos = 0;
};

// A missing or unreadable file gives an empty table, so every key then stands for its own text.
QHash<QString, QString> loadTable(const QString &overrideFile)
{
    const QString file = overrideFile.isEmpty()
                             ? Resources::path(QStringLiteral("Localizable.strings"))
                             : overrideFile;
    QFile in(file);
    if (file.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {};
    return Resources::parseStrings(decodeStringsFile(in.readAll()));
}

} // namespace

QString LocalizedString(const QString &key)
{
    StringsTable &strings = stringsTable();
    // Held through the load, so threads arriving together wait for one read. Nothing called by
    // loadTable() may look up a localized text, as this mutex is not recursive.
    QMutexLocker lock(&strings.mutex);
    if (!strings.table)
        strings.table = loadTable(strings.overrideFile);
    return strings.table->value(key, key);
}

namespace Resources {

QString directory()
{
    // Picks the first folder that exists, which need not be the one where path() finds a given
    // file.
    for (const QString &folder : candidateFolders()) {
        if (QFileInfo(folder).isDir())
            return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    }
    return {};
}

QString path(const QString &name)
{
    if (!staysInside(name))
        return {};
    // Tries each folder for this one name; a sub-folder counts as a match as well as a file.
    for (const QString &folder : candidateFolders()) {
        const QFileInfo info(QDir(folder), name);
        if (info.exists())
            return QDir::cleanPath(info.absoluteFilePath());
    }
    return {};
}

QHash<QString, QString> parseStrings(const QString &text)
{
    return StringsParser(text).parse();
}

void useStringsFile(const QString &path)
{
    StringsTable &strings = stringsTable();
    QMutexLocker lock(&strings.mutex);
    strings.overrideFile = path;
    // Dropping the table makes the next lookup read the new file.
    strings.table.reset();
}

} // namespace Resources
