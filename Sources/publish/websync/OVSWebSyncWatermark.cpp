/*
 * Lets the user pick a watermark picture and its place, keeping a pending path apart from the
 * committed one. A pick in the file panel changes only the pending path and the display; OK
 * commits it, reads the pop-up and then calls the save handler. A single button serves to browse
 * or to remove, and browseRole says which. Places travel as bit sets outside the sheet and as tags
 * inside the pop-up, with kPlaces translating between them.
 */
#include "publish/websync/OVSWebSyncWatermark.h"

#include "platform/Resources.h"
#include "platform/ui/Sheet.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

struct Place
{
    int tag;
    int bits;
    const char *key;
};

// Rows appear in the pop-up in this order. Tags and bits do not rise together (tag 1 is 4, tag 2
// is 2), so convert only through this table. The last row's 31 is 1 + 4 + 2 + 8 + 16.
constexpr Place kPlaces[] = {
    {0, 1, "WatermarkLeftTop"},     {1, 4, "WatermarkLeftBottom"}, {2, 2, "WatermarkRightTop"},
    {3, 8, "WatermarkRightBottom"}, {4, 16, "WatermarkCenter"},    {5, 31, "WatermarkEverywhere"},
};

} // namespace

OVSWebSyncWatermark::OVSWebSyncWatermark(QWidget *parent)
    : Sheet(parent), imageWatermark(new QLabel(this)), buttonChooseWatermark(new QPushButton(this)),
      buttonPosition(new QComboBox(this)), textFieldFile(new QLabel(this))
{
    setWindowTitle(LocalizedString(QStringLiteral("WatermarkTitle")));
    imageWatermark->setFixedSize(160, 120);
    imageWatermark->setAlignment(Qt::AlignCenter);
    for (const Place &place : kPlaces)
        buttonPosition->addItem(LocalizedString(QString::fromLatin1(place.key)), place.tag);
    // activated fires only for a choice by the user, so setCurrentIndex in setWatermarkPosition
    // does not come back through here.
    connect(buttonPosition, qOverload<int>(&QComboBox::activated), this,
            [this] { getWatermarkPosition(); });
    connect(buttonChooseWatermark, &QPushButton::clicked, this, [this] {
        if (browseRole)
            actionDoChooseWatermark();
        else
            actionDoClearWatermark();
    });
    auto *cancel = new QPushButton(LocalizedString(QStringLiteral("Cancel")), this);
    auto *ok = new QPushButton(LocalizedString(QStringLiteral("OK")), this);
    ok->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &OVSWebSyncWatermark::actionDoCancelWatermark);
    connect(ok, &QPushButton::clicked, this, &OVSWebSyncWatermark::actionDoOKWatermark);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(buttonChooseWatermark);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(imageWatermark, 0, Qt::AlignHCenter);
    layout->addWidget(textFieldFile);
    layout->addWidget(buttonPosition);
    layout->addLayout(buttons);
    setWatermarkImagePath(QString());
}

// Matches the whole bit set, not single bits. An unlisted set such as 3 gives tag 0, so the pop-up
// shows left top and the next getWatermarkPosition turns the value into 1.
int OVSWebSyncWatermark::tagForPosition(int bits)
{
    for (const Place &place : kPlaces)
        if (place.bits == bits)
            return place.tag;
    return 0;
}

int OVSWebSyncWatermark::positionForTag(int tag)
{
    for (const Place &place : kPlaces)
        if (place.tag == tag)
            return place.bits;
    return 1;
}

QString OVSWebSyncWatermark::shownFileName() const
{
    return textFieldFile->text();
}

// Changes only the display and neither path, so it serves pending and committed pictures alike. A
// file that cannot be read as an image still shows its name, with a blank preview.
void OVSWebSyncWatermark::showPicture(const QString &path)
{
    if (path.isEmpty()) {
        textFieldFile->setText(LocalizedString(QStringLiteral("None")));
        imageWatermark->clear();
        return;
    }
    textFieldFile->setText(QFileInfo(path).fileName());
    const QPixmap picture(path);
    imageWatermark->setPixmap(picture.isNull()
                                  ? QPixmap()
                                  : picture.scaled(imageWatermark->size(), Qt::KeepAspectRatio,
                                                   Qt::SmoothTransformation));
}

// Going to the browse role also empties the committed path; the remove role leaves it alone.
void OVSWebSyncWatermark::setChooseWatermarkButton(bool browse)
{
    browseRole = browse;
    buttonChooseWatermark->setText(LocalizedString(browse ? QStringLiteral("BrowseWatermark")
                                                          : QStringLiteral("RemoveWatermark")));
    if (browse) {
        m_strWatermarkPath.clear();
        imageWatermark->clear();
    }
}

// Commits a path, or no picture if the path is empty or its file is gone. The argument must not
// refer to m_strWatermarkPath itself, which is cleared before the argument is read.
void OVSWebSyncWatermark::setWatermarkImagePath(const QString &path)
{
    m_strWatermarkPath.clear();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        showPicture(QString());
        setChooseWatermarkButton(true);
        return;
    }
    m_strWatermarkPath = path;
    showPicture(path);
    setChooseWatermarkButton(false);
}

// Not a plain getter: it refreshes the stored value from the pop-up.
int OVSWebSyncWatermark::getWatermarkPosition()
{
    m_lWatermarkPosition = positionForTag(buttonPosition->currentData().toInt());
    return m_lWatermarkPosition;
}

void OVSWebSyncWatermark::setWatermarkPosition(int bits)
{
    m_lWatermarkPosition = bits;
    buttonPosition->setCurrentIndex(buttonPosition->findData(tagForPosition(bits)));
}

void OVSWebSyncWatermark::actionDoChooseWatermark()
{
    // open() returns at once, so the panel lives on the heap, deletes itself on closing and
    // delivers its answer later.
    auto *panel =
        new QFileDialog(this, LocalizedString(QStringLiteral("WatermarkTitle")), QDir::homePath(),
                        QStringLiteral("Pictures (*.png *.jpg *.tif *.tiff *.gif *.bmp)"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFile);
    Sheet::connectAnswer(panel, &QFileDialog::fileSelected, this,
                         &OVSWebSyncWatermark::choosePendingWatermark);
    panel->open();
}

void OVSWebSyncWatermark::choosePendingWatermark(const QString &path)
{
    if (path.isEmpty())
        return;
    // The committed path stays untouched here, which is what lets Cancel return to it.
    m_strTempWatermarkPath = path;
    showPicture(path);
    browseRole = false;
    buttonChooseWatermark->setText(LocalizedString(QStringLiteral("RemoveWatermark")));
}

void OVSWebSyncWatermark::actionDoClearWatermark()
{
    showPicture(QString());
    m_strTempWatermarkPath.clear();
    setChooseWatermarkButton(true);
}

// The committed file may have vanished since it was set; the sheet then falls back to no picture.
void OVSWebSyncWatermark::revertWatermarkImagePath()
{
    m_strTempWatermarkPath.clear();
    if (!m_strWatermarkPath.isEmpty() && QFileInfo::exists(m_strWatermarkPath)) {
        showPicture(m_strWatermarkPath);
        browseRole = false;
        buttonChooseWatermark->setText(LocalizedString(QStringLiteral("RemoveWatermark")));
        return;
    }
    showPicture(QString());
    setChooseWatermarkButton(true);
}

// The commit and the pop-up reading come before saveHandler, so the owner saves the new values.
// The pending path is cleared only after the call that receives it by reference.
void OVSWebSyncWatermark::actionDoOKWatermark()
{
    if (!m_strTempWatermarkPath.isEmpty()) {
        setWatermarkImagePath(m_strTempWatermarkPath);
        m_strTempWatermarkPath.clear();
    }
    getWatermarkPosition();
    if (saveHandler)
        saveHandler();
    endSheet(OK);
}

void OVSWebSyncWatermark::actionDoCancelWatermark()
{
    revertWatermarkImagePath();
    endSheet(Cancel);
}
