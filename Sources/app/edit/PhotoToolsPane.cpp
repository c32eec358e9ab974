/*
 * Builds a column of buttons for the photo tools and sends each click on: the rotations to the
 * window's panes as commands, the effects to EditedCopy, and cropping and adjusting to openers set
 * from outside. The openers are shared by all panes, while document and panes are held by guarded
 * pointers that are checked at each click.
 */
#include "app/edit/PhotoToolsPane.h"

#include "app/AlbumServices.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/edit/EditedCopy.h"
#include "platform/Resources.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

namespace {

// Null until set. The buttons read them when clicked, so an opener set after a pane was built
// still takes effect.
PhotoToolsPane::SheetOpener cropOpener = nullptr;
PhotoToolsPane::SheetOpener adjustOpener = nullptr;

// A tool without an opener tells the user that it is not available instead of doing nothing.
void openSheet(PhotoToolsPane::SheetOpener opener, OVSDocument &document)
{
    if (opener)
        opener(document);
    else
        AlbumServices::showNotAvailable(&document);
}

} // namespace

PhotoToolsPane::PhotoToolsPane(OVSDocument &document, AlbumPanes &panes, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("viewPhotoTools"));
    auto *layout = new QVBoxLayout(this);
    QPointer<OVSDocument> doc(&document);
    QPointer<AlbumPanes> pane(&panes);
    struct Tool
    {
        // Serves as the key of the button's text and as the end of its object name: "CropImage"
        // gives "buttonCropImage".
        const char *name;
        std::function<void()> run;
    };
    const Tool tools[] = {
        {"RotateLeft",
         [pane] {
             if (pane)
                 pane->performCommand(TBCommand::RotateLeft);
         }},
        {"RotateRight",
         [pane] {
             if (pane)
                 pane->performCommand(TBCommand::RotateRight);
         }},
        {"BWEffect",
         [doc] {
             if (doc)
                 EditedCopy::actionBWEffect(*doc);
         }},
        {"SepiaEffect",
         [doc] {
             if (doc)
                 EditedCopy::actionSepiaEffect(*doc);
         }},
        {"EnhanceImage",
         [doc] {
             if (doc)
                 EditedCopy::actionEnhanceImage(*doc);
         }},
        {"CropImage",
         [doc] {
             if (doc)
                 openSheet(cropOpener, *doc);
         }},
        {"AdjustImage",
         [doc] {
             if (doc)
                 openSheet(adjustOpener, *doc);
         }},
    };
    for (const Tool &tool : tools) {
        auto *button = new QPushButton(LocalizedString(QLatin1String(tool.name)), this);
        button->setObjectName(QStringLiteral("button") + QLatin1String(tool.name));
        // The connection keeps its own copy of run, so the local array may go once the constructor
        // ends.
        connect(button, &QPushButton::clicked, this, tool.run);
        layout->addWidget(button);
    }
    layout->addStretch();
}

void PhotoToolsPane::setCropOpener(SheetOpener opener)
{
    cropOpener = opener;
}

void PhotoToolsPane::setAdjustOpener(SheetOpener opener)
{
    adjustOpener = opener;
}

// Ignored while the document is busy, so neither tab changes during a job.
void PhotoToolsPane::actionShowImageProcess(OVSDocument &document)
{
    if (document.isBusyNow())
        return;
    document.switchExtraTab(AlbumWindow::ExtraTabPhotoTools);
    document.switchMainTab(AlbumWindow::MainTabSingleItem);
}
