// The custom-model sheet of the phone picture maker: the models the user keeps, one shown at a
// time, and three fields for a new one. The window owns the list; the sheet only shows it and
// reports the buttons. Main thread only.
#pragma once

#include "platform/ui/Sheet.h"
#include "publish/mobile/PhoneList.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class CustomModelSheet : public Sheet
{
    Q_OBJECT

public:
    explicit CustomModelSheet(QWidget *parent = nullptr);

    // listCustomModel: one item per model, or "NoCustomModel" for none.
    void listCustomModel(const QList<PhoneModel> &models);
    // flushCustomModelWindow: shows the selected model (fields locked) or empties the fields.
    void flushCustomModelWindow(const QList<PhoneModel> &models);
    // actionEnableTextFields: empty, unlocked fields for a new model.
    void actionEnableTextFields();
    void selectIndex(int index);
    int selectedIndex() const;
    void setAddEnabled(bool enabled);

    QComboBox *popUp() const { return popUpButtonCustomModel; }
    QLineEdit *nameField() const { return textFieldScreenSizeCustomModel; }
    QLineEdit *widthField() const { return textFieldScreenSizeCustomScreenWidth; }
    QLineEdit *heightField() const { return textFieldScreenSizeCustomScreenHeight; }
    QPushButton *addButton() const { return buttonAddCustomModel; }

signals:
    void addRequested();
    void removeRequested();
    void okRequested();
    void modelPicked();

private:
    void setFieldsEnabled(bool enabled);

    QComboBox *popUpButtonCustomModel;
    QLineEdit *textFieldScreenSizeCustomModel;
    QLineEdit *textFieldScreenSizeCustomScreenWidth;
    QLineEdit *textFieldScreenSizeCustomScreenHeight;
    QPushButton *buttonAddCustomModel;
};
