/*
 * Makes the buttons, the button row and the calculation sheet that small tool windows are put
 * together from. Both the row and the sheet get their buttons from button(), so titles are
 * localized and object names set in one place. The caller connects the signals.
 */
#include "app/widgets/ToolWindowParts.h"

#include "platform/Resources.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>

namespace ToolWindowParts {

QPushButton *button(QWidget *parent, const char *objectName, const char *titleKey)
{
    auto *made = new QPushButton(LocalizedString(QLatin1String(titleKey)), parent);
    made->setObjectName(QLatin1String(objectName));
    // In a dialog an auto-default button takes the Enter key while it has the focus. Switched off,
    // Enter stays with the button that is made the default.
    made->setAutoDefault(false);
    return made;
}

QHBoxLayout *buttonRow(QWidget *parent, QPushButton **cancel, QPushButton **ok, const char *okName,
                       const char *okKey)
{
    // The row has no parent yet; the layout the caller adds it to takes it over.
    auto *row = new QHBoxLayout;
    *cancel = button(parent, "buttonCancel", "Cancel");
    *ok = button(parent, okName, okKey);
    (*ok)->setDefault(true);
    row->addStretch();
    row->addWidget(*cancel);
    row->addWidget(*ok);
    return row;
}

CalculationSheet
calculationSheet(QWidget *window, const QList<std::pair<const char *, QWidget **>> &rows,
                 const std::function<QWidget *(QWidget *sheet, int row)> &makeField)
{
    CalculationSheet made;
    made.sheet = new Sheet(window);
    made.sheet->setObjectName(QStringLiteral("sheet"));
    auto *form = new QFormLayout(made.sheet);
    for (int i = 0; i < rows.size(); ++i) {
        // The field is also written through the row's second pointer, which must not be null.
        QWidget *field = makeField(made.sheet, i);
        *rows[i].second = field;
        form->addRow(LocalizedString(QLatin1String(rows[i].first)), field);
    }
    auto *buttons = new QHBoxLayout;
    made.cancel = button(made.sheet, "buttonCalculateCancel", "Cancel");
    made.calculate = button(made.sheet, "buttonDoCalculate", "Calculate");
    buttons->addStretch();
    buttons->addWidget(made.cancel);
    buttons->addWidget(made.calculate);
    form->addRow(buttons);
    return made;
}

} // namespace ToolWindowParts
