/*
 * Picks single values out of a reply by plain text search, without parsing it as XML. elementText
 * wants an opening tag without attributes, while attributeValue finds the tag through findOpening
 * and then searches inside that tag only. What is missing or malformed gives nothing, and entities
 * are returned undecoded.
 */
#include "publish/ServiceReplies.h"

namespace ServiceReplies {

namespace {

constexpr qsizetype kMaxAttributeLength = 128;

bool isNameEnd(QChar c)
{
    return c.isSpace() || c == QLatin1Char('>') || c == QLatin1Char('/') || c == QLatin1Char('=');
}

// The index just past "<name" where the name ends there (not a longer name), or -1.
qsizetype findOpening(const QString &body, const QString &name, qsizetype from)
{
    const QString open = QLatin1Char('<') + name;
    for (qsizetype at = body.indexOf(open, from, Qt::CaseInsensitive); at >= 0;
         at = body.indexOf(open, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + open.size();
        // Searching for user passes over <username, since n does not end a name; a body cut off
        // right after the name does not match either.
        if (end < body.size() && isNameEnd(body.at(end)))
            return end;
    }
    return -1;
}

} // namespace

std::optional<QString> elementText(const QString &body, const QString &name)
{
    // The bracket is part of the search, so <id> matches but <id type="x"> does not.
    const QString open = QLatin1Char('<') + name + QLatin1Char('>');
    const qsizetype start = body.indexOf(open, 0, Qt::CaseInsensitive);
    if (start < 0)
        return std::nullopt;
    const qsizetype textStart = start + open.size();
    const qsizetype end = body.indexOf(QStringLiteral("</") + name + QLatin1Char('>'), textStart,
                                       Qt::CaseInsensitive);
    if (end < 0)
        return std::nullopt;
    return body.mid(textStart, end - textStart);
}

std::optional<QString> attributeValue(const QString &body, const QString &element,
                                      const QString &attribute)
{
    const qsizetype tagStart = findOpening(body, element, 0);
    if (tagStart < 0)
        return std::nullopt;
    const qsizetype tagEnd = body.indexOf(QLatin1Char('>'), tagStart);
    // The tag text begins after the element's name, so that name cannot be taken for an attribute.
    // Without a closing bracket it runs to the end of the body.
    const QString tag = body.mid(tagStart, tagEnd < 0 ? -1 : tagEnd - tagStart);
    for (qsizetype at = tag.indexOf(attribute, 0, Qt::CaseInsensitive); at >= 0;
         at = tag.indexOf(attribute, at + 1, Qt::CaseInsensitive)) {
        // Whole names only: "max" is not the start of "maxbytes".
        if (at > 0 && !tag.at(at - 1).isSpace())
            continue;
        // Looking for max in maxbytes="5" max = "10", the first hit is dropped because b follows
        // instead of an equals sign; the second skips the spaces and gives 10.
        qsizetype i = at + attribute.size();
        while (i < tag.size() && tag.at(i).isSpace())
            ++i;
        if (i >= tag.size() || tag.at(i) != QLatin1Char('='))
            continue;
        ++i;
        while (i < tag.size() && tag.at(i).isSpace())
            ++i;
        if (i >= tag.size() || (tag.at(i) != QLatin1Char('"') && tag.at(i) != QLatin1Char('\'')))
            return std::nullopt;
        const QChar quote = tag.at(i);
        const qsizetype close = tag.indexOf(quote, i + 1);
        if (close < 0)
            return std::nullopt;
        // A longer value is cut, not refused; an empty pair of quotes gives an empty string, which
        // differs from nothing.
        return tag.mid(i + 1, std::min(close - i - 1, kMaxAttributeLength));
    }
    return std::nullopt;
}

bool containsMarker(const QString &body, const QString &marker)
{
    return body.contains(marker, Qt::CaseInsensitive);
}

} // namespace ServiceReplies
