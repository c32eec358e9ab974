/*
 * Builds three sheets and turns the code each one ends with into an optional answer. A constructor
 * creates the widgets once; a later show call fills or refreshes what it needs, sets the focus and
 * hands beginSheet a handler. The shared buttons end the sheet with 0 for OK or 1 for Cancel, and
 * the handler passes nullopt for anything but 0. Widget values are read when the sheet ends, not
 * when it is shown, so the caller gets what was typed last.
 */
#include "app/annotate/NotePanels.h"

#include "app/annotate/FileRenaming.h"
#include "platform/Resources.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// OK and Cancel below the panel's own rows, ending it with 0 and 1.
void addButtons(Sheet *panel, QVBoxLayout *layout)
{
    // The button box places its buttons by role in the platform's order, so the order of the
    // addButton calls does not fix which stands first.
    auto *buttons = new QDialogButtonBox(panel);
    QPushButton *ok = buttons->addButton(text("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("buttonOK"));
    ok->setDefault(true);
    buttons->addButton(text("Cancel"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("buttonCancel"));
    // These two codes are the contract with the handlers below: each of them takes 0 as consent.
    // The panel is also the context object, so the connection cannot outlast the pointer it
    // captures.
    QObject::connect(buttons, &QDialogButtonBox::accepted, panel, [panel] { panel->endSheet(0); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, panel, [panel] { panel->endSheet(1); });
    layout->addWidget(buttons);
}

} // namespace

NoteEditPanel::NoteEditPanel(QWidget *parent) : Sheet(parent)
{
    setObjectName(QStringLiteral("panelNoteEdit"));
    auto *layout = new QVBoxLayout(this);
    labelTitle = new QLabel(this);
    labelTitle->setObjectName(QStringLiteral("labelTitle"));
    QFont bold = labelTitle->font();
    bold.setBold(true);
    labelTitle->setFont(bold);
    labelInfo = new QLabel(this);
    labelInfo->setObjectName(QStringLiteral("labelInfo"));
    labelInfo->setWordWrap(true);
    textNote = new QPlainTextEdit(this);
    textNote->setObjectName(QStringLiteral("textNote"));
    layout->addWidget(labelTitle);
    layout->addWidget(labelInfo);
    // The stretch of 1 gives spare height to the editor, while the labels and buttons keep their
    // own.
    layout->addWidget(textNote, 1);
    addButtons(this, layout);
    resize(380, 240);
}

void NoteEditPanel::showTitle(const QString &title, const QString &info, const QString &note,
                              QWidget *window, std::function<void(std::optional<QString>)> done)
{
    labelTitle->setText(title);
    labelInfo->setText(info);
    // Setting the plain text also clears the undo history, so undo cannot bring back the note of
    // an item shown earlier.
    textNote->setPlainText(note);
    textNote->setFocus();
    // The handler runs after this call has returned, so it keeps its own copy of done instead of a
    // reference to the parameter.
    beginSheet(window, [this, done](int code) {
        done(code == 0 ? std::optional<QString>(textNote->toPlainText()) : std::nullopt);
    });
}

NoteReplacePanel::NoteReplacePanel(QWidget *parent) : Sheet(parent)
{
    setObjectName(QStringLiteral("panelNoteReplace"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    textFind = new QLineEdit(this);
    textFind->setObjectName(QStringLiteral("textFind"));
    textReplace = new QLineEdit(this);
    textReplace->setObjectName(QStringLiteral("textReplace"));
    form->addRow(text("Find"), textFind);
    form->addRow(text("ReplaceWith"), textReplace);
    layout->addLayout(form);
    matrixRange = new QButtonGroup(this);
    auto *all = new QRadioButton(text("RangeAllItems"), this);
    all->setObjectName(QStringLiteral("radioAll"));
    auto *selected = new QRadioButton(text("RangeSelectedItems"), this);
    selected->setObjectName(QStringLiteral("radioSelected"));
    // The ids become ReplaceSettings::range through checkedId: 0 for all items, 1 for the selected
    // ones.
    matrixRange->addButton(all, 0);
    matrixRange->addButton(selected, 1);
    // A button is checked from the start because checkedId gives -1 when none is. The group is
    // exclusive, so from then on one of the two stays checked.
    all->setChecked(true);
    layout->addWidget(all);
    layout->addWidget(selected);
    checkIgnoreCase = new QCheckBox(text("IgnoreCase"), this);
    checkIgnoreCase->setObjectName(QStringLiteral("checkIgnoreCase"));
    layout->addWidget(checkIgnoreCase);
    addButtons(this, layout);
}

void NoteReplacePanel::showPanel(QWidget *window,
                                 std::function<void(std::optional<ReplaceSettings>)> done)
{
    textFind->setFocus();
    beginSheet(window, [this, done](int code) {
        if (code != 0)
            return done(std::nullopt);
        // The values follow the member order of ReplaceSettings. Find and replace are both
        // strings, so swapping them would still compile. With "a" to find, "b" as replacement, the
        // box ticked and the second radio button chosen, the result is {"a", "b", true, 1}.
        done(ReplaceSettings{textFind->text(), textReplace->text(), checkIgnoreCase->isChecked(),
                             matrixRange->checkedId()});
    });
}

FileRenamePanel::FileRenamePanel(QWidget *parent) : Sheet(parent)
{
    setObjectName(QStringLiteral("panelFileRenameByAppendingNumbers"));
    setWindowTitle(text("RenameFilesByAppendingNumbers"));
    auto *layout = new QVBoxLayout(this);
    labelTitle = new QLabel(this);
    labelTitle->setObjectName(QStringLiteral("labelTitle"));
    layout->addWidget(labelTitle);
    auto *form = new QFormLayout;
    textNamePrefix = new QLineEdit(this);
    textNamePrefix->setObjectName(QStringLiteral("textNamePrefix"));
    textNameSuffix = new QLineEdit(this);
    textNameSuffix->setObjectName(QStringLiteral("textNameSuffix"));
    popupIndexType = new QComboBox(this);
    popupIndexType->setObjectName(QStringLiteral("popupIndexType"));
    // The position in this array is the tag stored as item data, and that number goes to the
    // example text and into RenamePattern::indexType. "IndexCaptureTime" is 2, for example;
    // reordering the entries would change what the numbers mean.
    const char *types[] = {"IndexNumber", "IndexFourDigits", "IndexCaptureTime",
                           "IndexCaptureTimeDashes"};
    for (int tag = 0; tag < 4; ++tag)
        popupIndexType->addItem(text(types[tag]), tag);
    form->addRow(text("NamePrefix"), textNamePrefix);
    form->addRow(text("IndexType"), popupIndexType);
    form->addRow(text("NameSuffix"), textNameSuffix);
    layout->addLayout(form);
    labelExample = new QLabel(this);
    labelExample->setObjectName(QStringLiteral("labelExample"));
    // A typed prefix such as "<b>" must appear as it is; by default a label may take such text for
    // markup.
    labelExample->setTextFormat(Qt::PlainText);
    layout->addWidget(labelExample);
    addButtons(this, layout);
    for (QLineEdit *field : {textNamePrefix, textNameSuffix})
        connect(field, &QLineEdit::textChanged, this, &FileRenamePanel::actionRefreshExampleLabel);
    // The activated signal comes only from a choice by the user. Code that sets the index itself
    // has to refresh the example, whereas textChanged above also fires for text set by code.
    connect(popupIndexType, &QComboBox::activated, this,
            &FileRenamePanel::actionRefreshExampleLabel);
    actionRefreshExampleLabel();
}

void FileRenamePanel::setTitleLable(const QString &title)
{
    labelTitle->setText(title);
}

void FileRenamePanel::actionRefreshExampleLabel()
{
    QString example = FileRenaming::exampleText(textNamePrefix->text(), textNameSuffix->text(),
                                                popupIndexType->currentData().toInt(),
                                                QDateTime::currentDateTime());
    // Carriage returns become line feeds so that the label breaks the line there: "a\rb" is shown
    // as two rows.
    labelExample->setText(example.replace(QLatin1Char('\r'), QLatin1Char('\n')));
}

void FileRenamePanel::showPanel(QWidget *window,
                                std::function<void(std::optional<RenamePattern>)> done)
{
    // The example uses the current time, so the one left from the last showing would be out of
    // date.
    actionRefreshExampleLabel();
    textNamePrefix->setFocus();
    beginSheet(window, [this, done](int code) {
        if (code != 0)
            return done(std::nullopt);
        done(RenamePattern{textNamePrefix->text(), textNameSuffix->text(),
                           popupIndexType->currentData().toInt()});
    });
}
