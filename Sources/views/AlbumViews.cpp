/*
 * Registers the callbacks that build the parts of an album window: the thumbnail browser, the
 * single-picture pane, the movie pane and the slide show. install() itself creates no widget; each
 * lambda builds its part when AlbumPanes calls it with a document and its panes.
 */
#include "views/AlbumViews.h"

#include "app/AlbumPanes.h"
#include "app/AlbumWindow.h"
#include "app/OVSDocument.h"
#include "views/MoviePane.h"
#include "views/OVSTBView.h"
#include "views/SingleItemPicture.h"
#include "views/SlideshowWindow.h"

#include <QScrollArea>

namespace AlbumViews {

void install()
{
    // The scroll area and the thumbnail view inside it are made together and returned as a pair.
    // The panes object becomes the view's delegate.
    AlbumPanes::registerBrowserFactory([](OVSDocument &document, AlbumPanes &panes) {
        OVSTBView *view = nullptr;
        QScrollArea *area = OVSTBView::makeScrollArea(nullptr, &view);
        area->setObjectName(QStringLiteral("viewThumbnailScroll"));
        view->setObjectName(QStringLiteral("viewThumbnail"));
        view->setAlbum(document.dataListHandle(), document.fileName());
        view->setDelegate(&panes);
        return AlbumPanes::BrowserViews{view, area};
    });
    AlbumPanes::registerPane(QStringLiteral("SingleItemPicture"),
                             [](OVSDocument &document, AlbumPanes &panes) {
                                 AlbumWindow *window = document.docWindow();
                                 // Without a window there is nowhere to put the pane, and a tab
                                 // that already holds one keeps it, so a repeated call adds no
                                 // second picture or connection.
                                 if (!window || window->mainPane(AlbumWindow::MainTabSingleItem))
                                     return;
                                 auto *picture = new SingleItemPicture;
                                 window->setMainPane(AlbumWindow::MainTabSingleItem, picture);
                                 // With the picture as receiver, Qt drops the connection when
                                 // either side is destroyed.
                                 QObject::connect(&panes, &AlbumPanes::pictureChanged, picture,
                                                  &SingleItemPicture::showFile);
                             });
    AlbumPanes::registerPane(QStringLiteral("MoviePane"), &MoviePane::install);
    AlbumPanes::registerSlideShow([](OVSDocument &document, AlbumPanes &panes) {
        return std::make_unique<AlbumSlideShow>(document, panes);
    });
}

} // namespace AlbumViews
