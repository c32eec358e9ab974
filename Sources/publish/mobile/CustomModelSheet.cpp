/*
 * Shows the kept phone models one at a time and turns the sheet's buttons into signals. No model
 * is stored here: the caller passes the list in, first to fill the pop-up and then to show the
 * entry it has selected. Both calls need the same list in the same order, because the pop-up's
 * index is used as the list's index. The name and size fields are either locked, showing a kept
 * model, or unlocked for a new one. Starting a new model is handled inside the sheet, while add,
 * remove, OK and a pick are only reported.
 */
#include "publish/mobile/CustomModelSheet.h"

#include "platform/Resources.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CustomModelSheet::CustomModelSheet(QWidget *parent)
    : Sheet(parent), popUpButtonCustomModel(new QComboBox(this)),
      textFieldScreenSizeCustomModel(new QLineEdit(this)),
      textFieldScreenSizeCustomScreenWidth(new QLineEdit(this)),
      textFieldScreenSizeCustomScreenHeight(new QLineEdit(this)),
      buttonAddCustomModel(new QPushButton(LocalizedString(QStringLiteral("AddCustomModel")), this))
{
    setWindowTitle(LocalizedString(QStringLiteral("CustomModels")));
    // One validator serves both size fields and takes whole numbers from 1 to 100000. An empty
    // field counts as unfinished, not as refused, so whoever reads the fields must still expect
    // one.
    auto *sizes = new QIntValidator(1, 100000, this);
    textFieldScreenSizeCustomScreenWidth->setValidator(sizes);
    textFieldScreenSizeCustomScreenHeight->setValidator(sizes);

    auto *newModel = new QPushButton(LocalizedString(QStringLiteral("NewCustomModel")), this);
    auto *remove = new QPushButton(LocalizedString(QStringLiteral("RemoveCustomModel")), this);
    auto *ok = new QPushButton(LocalizedString(QStringLiteral("OK")), this);
    ok->setDefault(true);
    connect(newModel, &QPushButton::clicked, this, &CustomModelSheet::actionEnableTextFields);
    connect(buttonAddCustomModel, &QPushButton::clicked, this, &CustomModelSheet::addRequested);
    connect(remove, &QPushButton::clicked, this, &CustomModelSheet::removeRequested);
    connect(ok, &QPushButton::clicked, this, &CustomModelSheet::okRequested);
    // QComboBox emits activated on the user's pick only, not when code changes the index. After
    // listCustomModel or selectIndex the caller therefore has to refresh the fields itself.
    connect(popUpButtonCustomModel, qOverload<int>(&QComboBox::activated), this,
            &CustomModelSheet::modelPicked);

    auto *form = new QFormLayout;
    form->addRow(LocalizedString(QStringLiteral("CustomModelName")),
                 textFieldScreenSizeCustomModel);
    form->addRow(LocalizedString(QStringLiteral("CustomModelWidth")),
                 textFieldScreenSizeCustomScreenWidth);
    form->addRow(LocalizedString(QStringLiteral("CustomModelHeight")),
                 textFieldScreenSizeCustomScreenHeight);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(newModel);
    buttons->addWidget(buttonAddCustomModel);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(popUpButtonCustomModel);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

void CustomModelSheet::listCustomModel(const QList<PhoneModel> &models)
{
    // The first item added to the emptied pop-up becomes the current one, so an earlier choice is
    // lost here. The placeholder for an empty list also has index 0, so selectedIndex alone does
    // not tell whether a model exists.
    popUpButtonCustomModel->clear();
    for (const PhoneModel &model : models)
        popUpButtonCustomModel->addItem(model.name);
    if (models.isEmpty())
        popUpButtonCustomModel->addItem(LocalizedString(QStringLiteral("NoCustomModel")));
}

void CustomModelSheet::flushCustomModelWindow(const QList<PhoneModel> &models)
{
    // Unlocked first so that the path without a model leaves the fields ready for typing; the path
    // with a model locks them again.
    setFieldsEnabled(true);
    const int index = selectedIndex();
    if (!models.isEmpty() && index >= 0 && index < models.size()) {
        const PhoneModel &model = models.at(index);
        textFieldScreenSizeCustomModel->setText(model.name);
        textFieldScreenSizeCustomScreenWidth->setText(QString::number(qint64(model.width)));
        textFieldScreenSizeCustomScreenHeight->setText(QString::number(qint64(model.height)));
        setFieldsEnabled(false);
        return;
    }
    textFieldScreenSizeCustomModel->clear();
    textFieldScreenSizeCustomScreenWidth->clear();
    textFieldScreenSizeCustomScreenHeight->clear();
    buttonAddCustomModel->setEnabled(true);
}

void CustomModelSheet::actionEnableTextFields()
{
    // Comes before setFocus, since a disabled field cannot take the keyboard focus.
    setFieldsEnabled(true);
    buttonAddCustomModel->setEnabled(true);
    textFieldScreenSizeCustomModel->clear();
    textFieldScreenSizeCustomScreenWidth->clear();
    textFieldScreenSizeCustomScreenHeight->clear();
    textFieldScreenSizeCustomModel->setFocus();
}

void CustomModelSheet::selectIndex(int index)
{
    // An index out of range leaves the current choice as it is.
    if (index >= 0 && index < popUpButtonCustomModel->count())
        popUpButtonCustomModel->setCurrentIndex(index);
}

int CustomModelSheet::selectedIndex() const
{
    return popUpButtonCustomModel->currentIndex();
}

void CustomModelSheet::setAddEnabled(bool enabled)
{
    buttonAddCustomModel->setEnabled(enabled);
}

void CustomModelSheet::setFieldsEnabled(bool enabled)
{
    textFieldScreenSizeCustomModel->setEnabled(enabled);
    textFieldScreenSizeCustomScreenWidth->setEnabled(enabled);
    textFieldScreenSizeCustomScreenHeight->setEnabled(enabled);
}
