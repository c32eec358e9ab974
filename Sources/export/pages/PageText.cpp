#include "export/pages/PageText.h"

#include "store/StringHelpers.h"

#include <QJsonArray>
#include <QJsonDocument>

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
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QUrl parsed(trimmed);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme.isEmpty())
        return !trimmed.startsWith(QLatin1String("//"));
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
