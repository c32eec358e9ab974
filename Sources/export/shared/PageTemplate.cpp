/*
 * Reads a template resource into a string and leaves the filling to fillPlaceholders.
 */
#include "export/shared/PageTemplate.h"

#include "platform/Resources.h"
#include "store/StringHelpers.h"

#include <QFile>

PageTemplate PageTemplate::load(const QString &name, bool *found)
{
    QFile file(Resources::path(QStringLiteral("templates/") + name));
    const bool opened = !file.fileName().isEmpty() && file.open(QIODevice::ReadOnly);
    // Lets the caller tell a template that cannot be opened from an empty one.
    if (found)
        *found = opened;
    return PageTemplate(opened ? QString::fromUtf8(file.readAll()) : QString());
}

QString PageTemplate::fill(const Values &values) const
{
    return fillPlaceholders(text, values);
}
