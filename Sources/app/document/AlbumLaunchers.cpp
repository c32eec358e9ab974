/*
 * Runs the album window's export, publishing and slide-show commands. Menu actions that need an
 * option sheet go through launchSheet, which checks the album, may save it and opens the sheet;
 * sheetEnded then records the chosen export mode and starts the exporter. Uploads that need no
 * sheet save the album and go straight to the publishing service. Sheets and the slide-show
 * settings panel answer through callbacks, so each of those callbacks first checks that this
 * object still exists.
 */
#include "app/document/AlbumLaunchers.h"

#include "app/AlbumServices.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

namespace {

using Sheet = ExportServices::Sheet;

} // namespace

AlbumLaunchers::AlbumLaunchers(OVSDocument &document, AlbumPanes &panes)
    : QObject(&panes), document(document), panes(panes)
{
}

void AlbumLaunchers::buildExportMenu(AlbumWindow *window)
{
    QMenu *menu = window->menuBar()->addMenu(LocalizedString(QStringLiteral("MenuExport")));
    struct Entry
    {
        const char *titleKey; // null: a separator
        void (AlbumLaunchers::*run)();
    };
    // The rows stand in menu order. A new command needs its title key and its method here; a row
    // with a null key becomes a separator.
    const Entry entries[] = {
        {"MenuAlbumExport", &AlbumLaunchers::actionDoAlbumExport},
        {"MenuWebSync", &AlbumLaunchers::actionDoWebSync},
        {"MenuUploadFlickr", &AlbumLaunchers::actionDoUploadFlickr},
        {"MenuMobileReady", &AlbumLaunchers::actionDoMobileReady},
        {nullptr, nullptr},
        {"MenuFlashMaker", &AlbumLaunchers::actionDoFlashMaker},
        {"MenuFlashDeluxe", &AlbumLaunchers::actionDoFlashDeluxe},
        {"MenuLightboxMaker", &AlbumLaunchers::actionDoLightboxMaker},
        {"MenuCoverflowMaker", &AlbumLaunchers::actionDoCoverflowMaker},
        {"MenuGMapMaker", &AlbumLaunchers::actionDoGMapMaker},
        {"MenuWebVideoMaker", &AlbumLaunchers::actionDoWebVideoMaker},
        {"MenuQTMovieMaker", &AlbumLaunchers::actionDoQTMovieMaker},
    };
    for (const Entry &entry : entries) {
        if (!entry.titleKey) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(LocalizedString(QLatin1String(entry.titleKey)));
        // The title key doubles as the object name, so an action can be found by the same name
        // whatever language its title is shown in.
        action->setObjectName(QLatin1String(entry.titleKey));
        // The method pointer is copied into the lambda because the entries array is gone once this
        // method returns. Passing this as context ends the connection when the launcher is
        // destroyed.
        connect(action, &QAction::triggered, this, [this, run = entry.run] { (this->*run)(); });
    }
}

// Shared gate for commands that work on the whole album: a busy document, a missing list or an
// empty one turns them down silently. The null test must stay ahead of getItemCount.
bool AlbumLaunchers::refused()
{
    const DataListHandle *list = document.dataListHandle();
    return document.isBusyNow() || !list || list->getItemCount() == 0;
}

void AlbumLaunchers::launchSheet(const SheetLaunch &launch)
{
    if (refused())
        return;
    // The web video sheet needs at least one selected item of data type 3. The test comes before
    // the save, so a refused command leaves the file as it was.
    if (launch.sheet == Sheet::WebVideo && document.selectedItemsOfDataType(3).isEmpty()) {
        Alerts::Spec spec;
        spec.title = LocalizedString(QStringLiteral("NoVideoSelection"));
        spec.message = LocalizedString(QStringLiteral("MessageNoVideoSelection"));
        spec.buttons = {LocalizedString(QStringLiteral("OK"))};
        Alerts::beginSheet(spec, document.docWindow());
        return;
    }
    // Only launches that record an export mode save first, and they do so before the sheet opens,
    // so the save has happened even when the user then cancels.
    if (launch.record != Record::None)
        document.saveDocumentToFile();
    // The sheet may end after the album window has gone. The guarded pointer turns null then, and
    // the result is dropped.
    QPointer<AlbumLaunchers> alive = this;
    document.exporter().runSheet(launch.sheet, [alive, launch](int returnCode) {
        if (alive)
            alive->sheetEnded(launch, returnCode);
    });
}

void AlbumLaunchers::sheetEnded(const SheetLaunch &launch, int returnCode)
{
    // Zero means OK. Any other code leaves the export arguments, the change count and the exporter
    // untouched.
    if (returnCode != 0)
        return;
    if (launch.record != Record::None) {
        // The arguments are fetched, given the new mode and stored back whole, so their other
        // settings survive. This comes before the exporter's entry runs, so the document already
        // holds the new mode by then.
        AlbumExportArguments arguments = document.albumExportArguments();
        arguments.exportMode =
            launch.record == Record::AlbumExport ? kExportModeAlbumPackage : kExportModeWebSync;
        document.setAlbumExportArguments(arguments);
        document.updateChangeCount(OVSDocument::ChangeDone);
    }
    // The QTMovie launch passes a null entry, so its OK ends here without an export.
    if (launch.entry)
        (document.exporter().*launch.entry)();
}

void AlbumLaunchers::actionDoWebVideoMaker()
{
    launchSheet({Sheet::WebVideo, &ExportServices::webVideoMaker, Record::None});
}
void AlbumLaunchers::actionDoFlashMaker()
{
    launchSheet({Sheet::FlashMaker, &ExportServices::flashMaker, Record::None});
}
void AlbumLaunchers::actionDoFlashDeluxe()
{
    launchSheet({Sheet::FlashDeluxe, &ExportServices::flashDeluxe, Record::None});
}
void AlbumLaunchers::actionDoLightboxMaker()
{
    launchSheet({Sheet::Lightbox, &ExportServices::lightboxMaker, Record::None});
}
void AlbumLaunchers::actionDoCoverflowMaker()
{
    launchSheet({Sheet::CoverFlow, &ExportServices::coverflowMaker, Record::None});
}
void AlbumLaunchers::actionDoGMapMaker()
{
    launchSheet({Sheet::GMap, &ExportServices::gmapMaker, Record::None});
}
void AlbumLaunchers::actionDoQTMovieMaker()
{
    launchSheet({Sheet::QTMovie, nullptr, Record::None});
}
void AlbumLaunchers::actionDoAlbumExport()
{
    launchSheet({Sheet::AlbumExport, &ExportServices::createAlbumPackage, Record::AlbumExport});
}
void AlbumLaunchers::actionDoWebSync1()
{
    launchSheet({Sheet::WebSync, &ExportServices::webSync, Record::WebSync});
}

void AlbumLaunchers::actionDoWebSync()
{
    // An empty setting leads to the option sheet and the exporter, a filled one directly to the
    // uploader.
    if (UserDefaults::standard().stringForKey(QStringLiteral("System.SharedServer")).isEmpty())
        actionDoWebSync1();
    else
        actionDoWebSync2();
}

void AlbumLaunchers::actionDoWebSync2()
{
    if (refused())
        return;
    document.saveDocumentToFile();
    document.publishing().webSync2RunUploader();
}

void AlbumLaunchers::actionDoUploadFlickr()
{
    if (refused())
        return;
    document.saveDocumentToFile();
    document.publishing().flickrRunUploader();
}

void AlbumLaunchers::actionDoMobileReady()
{
    // This command works on the current item's file, so it asks for a current item instead of a
    // non-empty list. An ID of 0 means that no item is current.
    if (document.isBusyNow() || document.currentItemID() <= 0)
        return;
    document.publishing().mobilePictureRun(document.getCurrentFilePath());
}

void AlbumLaunchers::actionDoSlideShow()
{
    if (refused())
        return;
    if (SlideShow *visible = panes.visibleSlideShow()) {
        visible->close();
        return;
    }
    SlideShow *show = panes.slideShow();
    if (!show) {
        AlbumServices::showNotAvailable(&document);
        return;
    }
    QPointer<AlbumLaunchers> alive = this;
    show->runSettingsPanel([alive, show](std::optional<SlideShow::Settings> settings) {
        // An empty optional means the panel gave no settings, so no show starts.
        if (!alive || !settings)
            return;
        const QList<QScreen *> screens = QGuiApplication::screens();
        if (screens.isEmpty())
            return;
        // The index is clamped to the screens present now, since it may name one that is no longer
        // attached. With two screens, 3 becomes 1 and -1 becomes 0. The empty-list test above
        // keeps the upper bound from falling below zero.
        const int index = qBound(0, settings->screenIndex, int(screens.size()) - 1);
        // The window turns to the browser tab only when the show goes to the first screen; for
        // another screen the tab in view stays.
        if (index == 0)
            alive->panes.switchMainTab(AlbumWindow::MainTabBrowser);
        show->start(screens.at(index), settings->slideDuration, alive->document.currentItemID(),
                    settings->autoPlaying);
    });
}
