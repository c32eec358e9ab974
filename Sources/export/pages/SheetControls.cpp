/*
 * Builds the controls of the option sheets, adding each to the caller's layout and taking labels
 * from the strings table by key. The tag of a matrix cell becomes its button id, which is how
 * selectTag finds the button again later.
 */
#include "export/pages/SheetControls.h"

#include "platform/Resources.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>

namespace SheetControls {

namespace {

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// A null titleKey gives a row without a label. The row goes in through addItem because a plain
// QLayout has no addLayout.
QHBoxLayout *titledRow(QWidget *owner, QLayout *layout, const char *titleKey)
{
    auto *row = new QHBoxLayout;
    if (titleKey)
        row->addWidget(new QLabel(text(titleKey), owner));
    layout->addItem(row);
    return row;
}

} // namespace

QButtonGroup *matrix(QWidget *owner, QLayout *layout, const char *name, const char *titleKey,
                     const QList<Cell> &cells)
{
    QHBoxLayout *row = titledRow(owner, layout, titleKey);
    // Radio buttons with the same parent exclude one another unless grouped, so each matrix needs
    // its own group to keep its choice apart from the others on the sheet.
    auto *group = new QButtonGroup(owner);
    group->setObjectName(QLatin1String(name));
    for (const Cell &cell : cells) {
        auto *button = new QRadioButton(text(cell.titleKey), owner);
        // The cell with tag 2 of "matrixFPS" is named "matrixFPS_2".
        button->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(cell.tag));
        group->addButton(button, cell.tag);
        row->addWidget(button);
    }
    row->addStretch();
    return group;
}

QCheckBox *check(QWidget *owner, QLayout *layout, const char *name, const char *titleKey)
{
    auto *box = new QCheckBox(text(titleKey), owner);
    box->setObjectName(QLatin1String(name));
    layout->addWidget(box);
    return box;
}

QComboBox *popup(QWidget *owner, QLayout *layout, const char *name, const char *titleKey,
                 const QList<const char *> &itemKeys)
{
    QHBoxLayout *row = titledRow(owner, layout, titleKey);
    auto *box = new QComboBox(owner);
    box->setObjectName(QLatin1String(name));
    for (const char *key : itemKeys)
        box->addItem(text(key));
    row->addWidget(box);
    row->addStretch();
    return box;
}

void selectTag(QButtonGroup *matrix, int tag)
{
    // button() gives null for an unknown tag, and the present choice then stays.
    if (QAbstractButton *button = matrix->button(tag))
        button->setChecked(true);
}

} // namespace SheetControls
