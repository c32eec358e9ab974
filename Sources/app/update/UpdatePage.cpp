/*
 * Reduces an HTML page to a title and flat text with line breaks and web links. read walks the
 * page once: text between tags is decoded and goes to the title or the shown text, while a tag
 * only changes a few flags or ends the line. No stack of open tags is kept, so nesting has no
 * cost. Text is decoded first and escaped again on output, so the page's own tags are not carried
 * over.
 */
#include "app/update/UpdatePage.h"

#include "store/StringHelpers.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// Tags after which the text goes on on a line of its own.
const QSet<QString> &blockTags()
{
    static const QSet<QString> tags = {
        QStringLiteral("br"),     QStringLiteral("p"),  QStringLiteral("div"),
        QStringLiteral("tr"),     QStringLiteral("li"), QStringLiteral("table"),
        QStringLiteral("h1"),     QStringLiteral("h2"), QStringLiteral("h3"),
        QStringLiteral("h4"),     QStringLiteral("h5"), QStringLiteral("h6"),
        QStringLiteral("ul"),     QStringLiteral("ol"), QStringLiteral("blockquote"),
        QStringLiteral("center"), QStringLiteral("hr"), QStringLiteral("pre")};
    return tags;
}

// Replaces numeric entities and the few named ones below, in a single pass: the result is not
// decoded again, so an escaped ampersand followed by "lt;" stays the text of an entity.
QString decodeEntities(QStringView text)
{
    static const QHash<QString, QChar> named = {
        {QStringLiteral("amp"), u'&'},        {QStringLiteral("lt"), u'<'},
        {QStringLiteral("gt"), u'>'},         {QStringLiteral("quot"), u'"'},
        {QStringLiteral("apos"), u'\''},      {QStringLiteral("nbsp"), QChar(0xa0)},
        {QStringLiteral("copy"), QChar(0xa9)}};
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Entities are short: looking further would make a page of ampersands quadratic.
        const qsizetype semicolon = text[i] == u'&' ? text.mid(i + 1, 10).indexOf(u';') : -1;
        // For "&#233;" at i = 0 the semicolon is found at 4 of the part after the ampersand, so
        // end is 5, the name is "#233" and the character is é.
        const qsizetype end = semicolon < 0 ? -1 : i + 1 + semicolon;
        if (end < 0) {
            out.append(text[i]);
            continue;
        }
        const QStringView name = text.mid(i + 1, end - i - 1);
        bool ok = false;
        char32_t code = 0;
        if (name.startsWith(u"#x") || name.startsWith(u"#X"))
            code = name.mid(2).toUInt(&ok, 16);
        else if (name.startsWith(u'#'))
            code = name.mid(1).toUInt(&ok, 10);
        // Zero, surrogates and values past the end of Unicode are no characters of their own. They
        // fall through to the name lookup, which fails for them, and so stay as written.
        if (ok && code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff)) {
            out.append(QString::fromUcs4(&code, 1));
        } else if (const auto found = named.constFind(name.toString()); found != named.cend()) {
            out.append(*found);
        } else {
            // Only the ampersand is copied; the loop then goes on with the next character, so the
            // rest of an unknown entity appears unchanged.
            out.append(text[i]);
            continue;
        }
        i = end;
    }
    return out;
}

// Gives the lower-case name without the slash, so "/DIV" and "div class=x" both yield "div". A tag
// that starts with another sign, such as a doctype, yields an empty name and matches no case in
// read.
QString tagName(QStringView tag)
{
    qsizetype start = tag.startsWith(u'/') ? 1 : 0;
    qsizetype end = start;
    while (end < tag.size() && tag[end].isLetterOrNumber())
        ++end;
    return tag.mid(start, end - start).toString().toLower();
}

// A link's target when it is a web address; empty otherwise (javascript:, mailto:, ...).
QString webLink(QStringView tag, const QUrl &base)
{
    static const QRegularExpression href(
        QStringLiteral("\\bhref\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = href.match(tag);
    if (!match.hasMatch())
        return {};
    QString value;
    // The three groups are the double-quoted, single-quoted and bare forms of the value; at most
    // one of them has matched.
    for (int group = 1; group <= 3 && value.isEmpty(); ++group)
        value = match.captured(group);
    QUrl url(decodeEntities(value).trimmed(), QUrl::StrictMode);
    // A relative link without a valid base keeps an empty scheme and is dropped by the check
    // below.
    if (url.isRelative() && base.isValid())
        url = base.resolved(url);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return {};
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

// Counted on the decoded title before its white space is simplified. Once it is reached, left(0)
// adds nothing more.
constexpr qsizetype kTitleLimit = 1024;

UpdatePage UpdatePage::read(const QByteArray &bytes, const QUrl &base)
{
    const QString page = QString::fromUtf8(bytes);
    UpdatePage result;
    QString title;
    bool inTitle = false;
    bool inLink = false;
    // True at the start and after each break, so leading and repeated block tags give no empty
    // lines.
    bool lineEnded = true;
    qsizetype shown = 0;
    const auto addText = [&](const QString &text) {
        const QString simplified = text.simplified();
        if (simplified.isEmpty() || shown >= kShownTextLimit)
            return;
        // Simplifying strips the outer spaces, so they are put back as one space where the text
        // had them, except at the start of a line.
        const bool space = !lineEnded && text.front().isSpace();
        const QString kept = simplified.left(kShownTextLimit - shown);
        // Counts characters before escaping, so the HTML itself can be longer than the limit.
        shown += kept.size();
        result.html += (space ? QStringLiteral(" ") : QString()) + HTMLEncodeWithApostrophe(kept);
        if (text.back().isSpace())
            result.html += u' ';
        lineEnded = false;
    };
    const auto endLine = [&] {
        if (lineEnded)
            return;
        // An open link is closed before the break and not reopened, so text on the next line is
        // outside it.
        if (inLink)
            result.html += QStringLiteral("</a>");
        inLink = false;
        result.html += QStringLiteral("<br>");
        lineEnded = true;
    };

    for (qsizetype at = 0; at < page.size();) {
        if (page[at] != u'<') {
            qsizetype next = page.indexOf(u'<', at);
            if (next < 0)
                next = page.size();
            const QString text = decodeEntities(QStringView(page).mid(at, next - at));
            if (inTitle)
                title += text.left(kTitleLimit - title.size()); // an unclosed title ends here
            else
                addText(text);
            at = next;
            continue;
        }
        if (QStringView(page).mid(at).startsWith(u"<!--")) {
            // Searching for the end of the comment skips any tags inside it; a comment never
            // closed swallows the rest of the page.
            const qsizetype end = page.indexOf(QStringLiteral("-->"), at + 4);
            at = end < 0 ? page.size() : end + 3;
            continue;
        }
        const qsizetype close = page.indexOf(u'>', at);
        // A tag cut off at the end of the page is dropped, and what was collected so far is still
        // returned.
        if (close < 0)
            break;
        const QStringView tag = QStringView(page).mid(at + 1, close - at - 1);
        at = close + 1;
        const bool closing = tag.startsWith(u'/');
        const QString name = tagName(tag);
        if (!closing && (name == u"script" || name == u"style")) {
            // Their content is no text; skip to the closing tag.
            const qsizetype end =
                page.indexOf(QStringLiteral("</") + name, at, Qt::CaseInsensitive);
            // Stops at the closing tag, not after it; the next round reads it as an ordinary tag
            // without effect.
            at = end < 0 ? page.size() : end;
        } else if (name == u"title") {
            inTitle = !closing;
        } else if (name == u"a") {
            // Links do not nest: a new one ends the one before it, even if the new target is
            // refused.
            if (inLink)
                result.html += QStringLiteral("</a>");
            inLink = false;
            const QString link = closing ? QString() : webLink(tag, base);
            if (!link.isEmpty() && shown < kShownTextLimit) {
                result.html +=
                    QStringLiteral("<a href=\"%1\">").arg(HTMLEncodeWithApostrophe(link));
                // Links draw on the text's allowance: a page of nothing but links would
                // otherwise come back as large as it is, to be laid out on the main thread.
                shown += link.size();
                inLink = true;
            }
        } else if (blockTags().contains(name)) {
            endLine();
        }
    }
    // Closes a link still open when the page ends, so the result stays balanced.
    if (inLink)
        result.html += QStringLiteral("</a>");
    result.title = title.simplified();
    return result;
}
