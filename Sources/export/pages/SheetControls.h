// Controls the page option sheets build alike: a titled row of radio buttons whose ids are
// the tags of the choice ("matrix"), a check box and a pop-up, each named for tests and
// labelled from the strings table. Main thread only.
#pragma once

#include <QList>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLayout;
class QWidget;

namespace SheetControls {

struct Cell
{
    int tag;
    const char *titleKey;
};

QButtonGroup *matrix(QWidget *owner, QLayout *layout, const char *name, const char *titleKey,
                     const QList<Cell> &cells);
QCheckBox *check(QWidget *owner, QLayout *layout, const char *name, const char *titleKey);
QComboBox *popup(QWidget *owner, QLayout *layout, const char *name, const char *titleKey,
                 const QList<const char *> &itemKeys);
// Checks the cell of that tag (none when there is no such cell).
void selectTag(QButtonGroup *matrix, int tag);

} // namespace SheetControls
