#include "export/pages/PageText.h"

#include "store/StringHelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace PageText {

QString markup(const QString &text)
{
    return XMLEncode(text);
}

QString urlPath(const QString &path)
{
    return URLPathEncode(path);
}

QString script(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // "[...]" around the one string.
    return QString::fromUtf8(array.mid(1, array.size() - 2))
        .replace(QLatin1String("</"), QLatin1String("<\\/"));
}

QString cdata(const QString &text)
{
    return QString(text).replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"));
}

bool isFollowableURL(const QString &url)
{
    // Read as a browser reads an address: blanks and control characters around it and tabs and
    // line breaks inside it do not count, so "java<tab>script:" is no relative link; two
    // slashes of either kind begin another host.
    static const QRegularExpression inside(QStringLiteral("[\\t\\n\\r]"));
    static const QRegularExpression around(QStringLiteral("^[\\x00-\\x20]+|[\\x00-\\x20]+$"));
    static const QRegularExpression otherHost(QStringLiteral("^[/\\\\]{2}"));
    const QString cleaned = QString(url).remove(inside).remove(around);
    if (cleaned.isEmpty())
        return false;
    const QUrl parsed(cleaned);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme.isEmpty())
        return !otherHost.match(cleaned).hasMatch();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString colour(int rgb)
{
    return QStringLiteral("#%1").arg(uint(rgb) & 0xffffffu, 6, 16, QLatin1Char('0'));
}

} // namespace PageText
