/*
 * Loads a page template from the resources as UTF-8 and fills its $name$ places in one pass. A
 * template that cannot be opened becomes an empty text, which only the found flag tells from an
 * empty file.
 */
#include "export/PageTemplate.h"

#include "platform/Resources.h"

#include <QFile>

PageTemplate PageTemplate::load(const QString &name, bool *found)
{
    QFile file(Resources::path(QStringLiteral("templates/") + name));
    const bool opened = !file.fileName().isEmpty() && file.open(QIODevice::ReadOnly);
    if (found)
        *found = opened;
    return PageTemplate(opened ? QString::fromUtf8(file.readAll()) : QString());
}

// Inserted values are not searched again. With name set to X, "cost $5 $name$" first tries the key
// "5 ", keeps "cost $5 ", then starts from the second "$" and gives "cost $5 X".
QString PageTemplate::fill(const Values &values) const
{
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('$'), at);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1Char('$'), open + 1);
        if (close < 0)
            break;
        const auto found = values.constFind(text.mid(open + 1, close - open - 1));
        if (found == values.constEnd()) {
            // Not a placeholder of ours: keep the first "$" and look again from the second.
            out += QStringView(text).mid(at, close - at);
            at = close;
            continue;
        }
        out += QStringView(text).mid(at, open - at);
        out += *found;
        at = close + 1;
    }
    out += QStringView(text).mid(at);
    return out;
}
