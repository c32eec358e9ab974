#include "AlbumViews.h"

#include "AlbumPanes.h"
#include "OVSDocument.h"
#include "OVSTBView.h"

#include <QScrollArea>

namespace AlbumViews {

void install()
{
    AlbumPanes::registerBrowserFactory([](OVSDocument &document, AlbumPanes &panes) {
        OVSTBView *view = nullptr;
        QScrollArea *area = OVSTBView::makeScrollArea(nullptr, &view);
        area->setObjectName(QStringLiteral("viewThumbnailScroll"));
        view->setObjectName(QStringLiteral("viewThumbnail"));
        view->setAlbum(document.dataListHandle(), document.fileName());
        view->setDelegate(&panes);
        return AlbumPanes::BrowserViews{view, area};
    });
}

} // namespace AlbumViews
