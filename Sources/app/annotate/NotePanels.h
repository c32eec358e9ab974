// The small window-modal panels of the album's note and rename commands: the note editor, the
// find-and-replace panel (one for notes, one for file names) and the rename-by-pattern panel.
// Each returns at once and hands its answer (nothing on Cancel) to the caller's handler. They
// live as long as their album window; the replace and pattern panels keep their last values.
// Main thread only.
#pragma once

#include "platform/ui/Sheet.h"

#include <QString>
#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class NoteEditPanel : public Sheet
{
    Q_OBJECT
public:
    explicit NoteEditPanel(QWidget *parent);
    // The edited text on OK ("" when emptied), nullopt on Cancel.
    void showTitle(const QString &title, const QString &info, const QString &note, QWidget *window,
                   std::function<void(std::optional<QString>)> done);

    QLabel *labelTitle;
    QLabel *labelInfo;
    QPlainTextEdit *textNote;
};

struct ReplaceSettings
{
    QString find;
    QString replace;
    bool ignoreCase = false;
    int range = 0; // 1: the selected items
};

class NoteReplacePanel : public Sheet
{
    Q_OBJECT
public:
    explicit NoteReplacePanel(QWidget *parent);
    void showPanel(QWidget *window, std::function<void(std::optional<ReplaceSettings>)> done);

    QLineEdit *textFind;
    QLineEdit *textReplace;
    QButtonGroup *matrixRange;
    QCheckBox *checkIgnoreCase;
};

struct RenamePattern
{
    QString namePrefix;
    QString nameSuffix;
    int indexType = 0;
};

class FileRenamePanel : public Sheet
{
    Q_OBJECT
public:
    explicit FileRenamePanel(QWidget *parent);
    void setTitleLable(const QString &title);
    void showPanel(QWidget *window, std::function<void(std::optional<RenamePattern>)> done);
    void actionRefreshExampleLabel();

    QLabel *labelTitle;
    QLineEdit *textNamePrefix;
    QLineEdit *textNameSuffix;
    QComboBox *popupIndexType;
    QLabel *labelExample;
};
