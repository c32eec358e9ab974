// Pieces the small tool windows share: a button with its localized title, the row of Cancel
// and the default button at the bottom right, and a calculation sheet of labelled fields.
// Main thread only.
#pragma once

#include "platform/ui/Sheet.h"

#include <QList>
#include <functional>
#include <utility>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace ToolWindowParts {

QPushButton *button(QWidget *parent, const char *objectName, const char *titleKey);
// Cancel ("buttonCancel"), then the default button; both returned through the pointers.
QHBoxLayout *buttonRow(QWidget *parent, QPushButton **cancel, QPushButton **ok, const char *okName,
                       const char *okKey);
// A sheet named "sheet" over window: each row's label key beside its widget (made by
// makeField with the sheet as parent), then Cancel ("buttonCalculateCancel") and Calculate
// ("buttonDoCalculate").
struct CalculationSheet
{
    Sheet *sheet = nullptr;
    QPushButton *calculate = nullptr;
    QPushButton *cancel = nullptr;
};
CalculationSheet
calculationSheet(QWidget *window, const QList<std::pair<const char *, QWidget **>> &rows,
                 const std::function<QWidget *(QWidget *sheet, int row)> &makeField);

} // namespace ToolWindowParts
