// A page template of the application's resources: text with placeholders written as a name
// between dollar signs ("$Title$"). Filling scans the text once and looks each placeholder up
// in a map, so a value that itself holds "$Name$" is never expanded again; placeholders the
// map does not name stay as they are. A value type; safe on any thread.
#pragma once

#include <QHash>
#include <QString>

class PageTemplate
{
public:
    using Values = QHash<QString, QString>; // name without the dollar signs -> text

    explicit PageTemplate(QString text = {}) : text(std::move(text)) {}

    // The resource "templates/<name>" read whole as UTF-8; null when it is missing.
    static PageTemplate load(const QString &name, bool *found = nullptr);

    QString fill(const Values &values) const;
    const QString &source() const { return text; }

private:
    QString text;
};
