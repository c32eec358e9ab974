// The album window's progress sheet: a text line, a bar and a Cancel button, shown as a
// window-modal sheet while a job of the document runs. Owned by the album window (a Qt
// child). Main thread only; jobs reach it through the document, which marshals their updates.
#pragma once

#include "platform/PackageFile.h"
#include "platform/ui/Sheet.h"

class QLabel;
class QProgressBar;
class QPushButton;

class ProgressSheet : public Sheet
{
    Q_OBJECT
public:
    explicit ProgressSheet(QWidget *parent = nullptr);

    QProgressBar *progressProcess() const { return bar; }
    QLabel *labelProcess() const { return label; }
    QPushButton *buttonCancel() const { return cancel; }

    // Indeterminate, animating.
    void setIndeterminate();
    // Determinate from 0 to maximum.
    void setMaximum(int maximum);
    void setValue(int value);
    // The picture of the file in hand beside the text; an empty or unreadable path hides it.
    // Read through PackageFile: a link, pipe or device shows no thumbnail.
    void setThumbnail(const FileSource &path);
    QLabel *thumbnailView() const { return thumbnail; }

    // Commands that change many items at once without a job: the sheet on window with the
    // localized label, a determinate bar of steps and Cancel disabled; they cannot be cancelled.
    void beginProcessing(QWidget *window, const QString &labelKey, int steps);
    void endProcessing();

    // Escape and the close box do not end a job: only Cancel does.
    void reject() override {}

signals:
    void cancelClicked();

private:
    QLabel *label;
    QLabel *thumbnail;
    QProgressBar *bar;
    QPushButton *cancel;
};
