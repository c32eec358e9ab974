/*
 * Walks a widget tree depth first and replaces a fixed product name in label texts with the
 * application's display name.
 */
#include "store/ui/ViewStrings.h"

#include "store/CommonFunctions.h"

#include <QLabel>
#include <QTextDocument>
#include <typeinfo>

void FixViewStrings(QWidget *view)
{
    if (!view)
        return;
    for (QObject *child : view->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget)
            continue;
        auto *label = qobject_cast<QLabel *>(widget);
        // The exact type is compared, so labels of derived classes keep their text.
        if (label && typeid(*label) == typeid(QLabel)) {
            const QString text = label->text();
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
            const QString name = GetApplicationDisplayName();
            QString fixed = text;
            // In rich text a name such as "A & B" must be escaped to "A &amp; B", or it would be
            // read as markup; in plain text the escape would show.
            fixed.replace(QStringLiteral("Orvo Studio"), rich ? name.toHtmlEscaped() : name);
            if (fixed != text)
                label->setText(fixed);
        }
        FixViewStrings(widget);
    }
}

void FixWindowStrings(QWidget *) {}
