/*
 * Draws an album package onto a transparent 640 x 480 picture. The package's data list is read
 * first, under size and depth limits; the views keep bare pointers into it, so it has to outlive
 * them. The grid is drawn before the head band, and in between the request is told which rows are
 * done. The answer is 0 whatever fails, and the request holds what became of the drawing.
 */
#include "GeneratePreviewForURL.h"

#include "MainView.h"
#include "OVContentView.h"
#include "OVHeadView.h"
#include "platform/InputLimits.h"
#include "platform/PropertyList.h"
#include "store/PackagePaths.h"

#include <QDir>

namespace {

PlistLimits previewLimits()
{
    PlistLimits limits;
    limits.maxBytes = InputLimits::kAlbumList;
    limits.maxDepth = 32;
    return limits;
}

} // namespace

QPainter *AlbumPreviewRequest::createContext(const QSizeF &size)
{
    if (size.isEmpty())
        return nullptr;
    _picture = QImage(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    if (_picture.isNull())
        return nullptr;
    // A new QImage has undefined pixels, and the panel drawn on it is translucent.
    _picture.fill(Qt::transparent);
    _context = std::make_unique<QPainter>(&_picture);
    _context->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                             QPainter::SmoothPixmapTransform);
    return _context.get();
}

void AlbumPreviewRequest::flushContext()
{
    // Ends the painting, so the picture can be read with no painter active on it.
    _context.reset();
}

namespace {

QString expandedPackagePath(const QString &packagePath)
{
    QString path = packagePath;
    // "~/a/b" becomes the home directory plus "/a/b"; "~name/b" stays as it is.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path.replace(0, 1, QDir::homePath());
    return path;
}

} // namespace

QString dataPlistFullPath(const QString &packagePath)
{
    if (packagePath.isEmpty())
        return {};
    return expandedPackagePath(packagePath) + QStringLiteral("/studio.data/studio.plist");
}

int GeneratePreviewForURL(AlbumPreviewRequest &request, const QString &packagePath)
{
    QPainter *context = request.createContext(QSizeF(640, 480));
    if (!context)
        return 0;
    // A package whose list or picture folders lead elsewhere shows nothing from elsewhere.
    std::optional<PlistValue> list;
    if (!packagePath.isEmpty() &&
        PackagePaths::firstEntryLeadingOut(expandedPackagePath(packagePath)).isEmpty()) {
        QString why;
        list = PropertyList::readFile(dataPlistFullPath(packagePath), &why, previewLimits());
        request.setListFailure(list ? QString() : why);
    }
    if (list && list->dict()) {
        auto head = std::make_unique<OVHeadView>();
        head->setURL(packagePath);
        head->setDataPList(list->dict());
        auto content = std::make_unique<OVContentView>();
        content->setURL(expandedPackagePath(packagePath));
        content->setDataPList(list->dict());
        // main takes the view over below, and its left-out names are filled only by drawing.
        const OVContentView *grid = content.get();
        // The two views do not overlap. The text goes last, when the fonts are likeliest ready,
        // and the grid's rows are written out meanwhile.
        MainView main;
        main.addSubview(std::move(content));
        main.display(*context, 480);
        // 480 - 424 = 56: the head band is clipped to rows 0 to 55, so the rows from 56 down no
        // longer change.
        request.rowsFinished(int(main.frame().height() - head->frame().y()));
        head->display(*context, main.frame().height());
        request.setLeftOut(grid->leftOut());
        request.setDrewAlbum();
    }
    request.flushContext();
    return 0;
}

int GenerateThumbnailForURL(AlbumPreviewRequest &, const QString &)
{
    return 0;
}
