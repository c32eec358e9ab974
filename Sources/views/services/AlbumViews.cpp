/*
 * Fills the registries of AlbumPanes, and through two further install functions those of the
 * calendar and the viewers, with functions that build views. No view is made while install runs:
 * the lambdas capture nothing and get the document and its panes as arguments when they are
 * called. The thumbnail browser, the single-item pane and the slide show are put together here,
 * while the other panes bring their own functions.
 */
#include "views/services/AlbumViews.h"

#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "views/InfoPane.h"
#include "views/MoviePane.h"
#include "views/OVSDetailView.h"
#include "views/OVSPrintingView.h"
#include "views/OVSTBView.h"
#include "views/SlideshowWindow.h"
#include "views/calendar/CalendarPane.h"
#include "views/viewers/MediaViewers.h"

#include <QPointer>
#include <QScrollArea>

namespace AlbumViews {

void install()
{
    AlbumPanes::registerBrowserFactory([](OVSDocument &document, AlbumPanes &panes) {
        OVSTBView *view = nullptr;
        QScrollArea *area = OVSTBView::makeScrollArea(nullptr, &view);
        area->setObjectName(QStringLiteral("viewThumbnailScroll"));
        view->setObjectName(QStringLiteral("viewThumbnail"));
        // The name is asked for later through the callback, so it holds a QPointer: once the
        // document is destroyed, the callback gives an empty string instead of following a
        // dangling pointer.
        QPointer<OVSDocument> album = &document;
        view->setAlbum(document.dataListHandle(),
                       [album] { return album ? album->fileName() : QString(); });
        view->setDelegate(&panes);
        return AlbumPanes::BrowserViews{view, area};
    });
    AlbumPanes::registerPane(QStringLiteral("SingleItemPicture"), [](OVSDocument &document,
                                                                     AlbumPanes &panes) {
        AlbumWindow *window = document.docWindow();
        // Without a window there is no place for the pane. When the tab is already filled,
        // stopping here keeps the view and its connection from being made twice.
        if (!window || window->mainPane(AlbumWindow::MainTabSingleItem))
            return;
        OVSDetailView *view = nullptr;
        QScrollArea *area = OVSDetailView::makeScrollArea(document, panes, &view);
        area->setObjectName(QStringLiteral("imageViewDetailScroll"));
        view->setObjectName(QStringLiteral("imageViewDetail"));
        window->setMainPane(AlbumWindow::MainTabSingleItem, area);
        QObject::connect(&panes, &AlbumPanes::pictureChanged, view, &OVSDetailView::showPicture);
        // Qt drops the connection above when the view is destroyed, but the image source is a
        // plain function and needs its own guard; it gives a null image once the view is gone.
        QPointer<OVSDetailView> shown = view;
        panes.setDetailImageSource([shown] { return shown ? shown->image() : QImage(); });
    });
    AlbumPanes::registerPane(QStringLiteral("MoviePane"), &MoviePane::install);
    AlbumPanes::registerPane(QStringLiteral("InfoPane"), &InfoPane::install);
    AlbumPanes::registerPrintRunner(&OVSPrintingView::printImage);
    CalendarPane::install();
    MediaViewers::install();
    AlbumPanes::registerSlideShow([](OVSDocument &document, AlbumPanes &panes) {
        return std::make_unique<AlbumSlideShow>(document, panes);
    });
}

} // namespace AlbumViews
