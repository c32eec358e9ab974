/*
 * Builds a sheet from a thumbnail, a text line, a bar and a Cancel button, and changes them on
 * request. A job drives it through the setters and learns of Cancel from the cancelClicked signal,
 * while beginProcessing and endProcessing bracket a command that cannot be cancelled. The
 * thumbnail stays hidden until a picture has been read.
 */
#include "app/widgets/ProgressSheet.h"

#include "platform/PackageImageReader.h"
#include "platform/Resources.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ProgressSheet::ProgressSheet(QWidget *parent)
    : Sheet(parent), label(new QLabel(this)), thumbnail(new QLabel(this)),
      bar(new QProgressBar(this)),
      cancel(new QPushButton(LocalizedString(QStringLiteral("Cancel")), this))
{
    setObjectName(QStringLiteral("panelProcess"));
    label->setObjectName(QStringLiteral("labelProcess"));
    bar->setObjectName(QStringLiteral("progressProcess"));
    cancel->setObjectName(QStringLiteral("buttonCancel"));
    bar->setTextVisible(false);
    thumbnail->setFixedSize(64, 64);
    thumbnail->setAlignment(Qt::AlignCenter);
    thumbnail->setVisible(false);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(thumbnail);
    top->addWidget(label, 1);
    layout->addLayout(top);
    layout->addWidget(bar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    setMinimumWidth(420);
    connect(cancel, &QPushButton::clicked, this, &ProgressSheet::cancelClicked);
}

void ProgressSheet::setIndeterminate()
{
    // QProgressBar shows its busy animation when minimum and maximum are both 0.
    bar->setRange(0, 0);
}

void ProgressSheet::setMaximum(int maximum)
{
    // A negative maximum becomes 0, and a range of 0 to 0 is the busy animation again.
    bar->setRange(0, qMax(0, maximum));
    bar->setValue(0);
}

void ProgressSheet::setValue(int value)
{
    bar->setValue(value);
}

void ProgressSheet::setThumbnail(const FileSource &path)
{
    const QPixmap picture =
        path.path.isEmpty() ? QPixmap() : QPixmap::fromImage(PackageImageReader(path).read());
    thumbnail->setVisible(!picture.isNull());
    // Fits the picture into 64 by 64 with its proportions kept, so 640 by 480 becomes 64 by 48. A
    // null picture clears the previous one.
    thumbnail->setPixmap(picture.isNull() ? QPixmap()
                                          : picture.scaled(thumbnail->size(), Qt::KeepAspectRatio,
                                                           Qt::SmoothTransformation));
}

void ProgressSheet::beginProcessing(QWidget *window, const QString &labelKey, int steps)
{
    label->setText(LocalizedString(labelKey));
    cancel->setEnabled(false);
    setMaximum(steps);
    // A sheet that is already open stays up and just takes the new label and range.
    if (!isSheetOpen())
        beginSheet(window);
}

void ProgressSheet::endProcessing()
{
    if (isSheetOpen())
        endSheet(OK);
}
