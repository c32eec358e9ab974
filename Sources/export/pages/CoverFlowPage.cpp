/*
 * Turns an export package into a cover-flow page. generateCoverflow opens the package's
 * album.plist, fills the index template from the album's head, and has imageList join one XML
 * element per item, built by getCoverflowItemXML. It then writes the list and the page and copies
 * the viewer's files beside them. The steps run in a fixed order and stop at the first failure.
 */
#include "export/pages/CoverFlowPage.h"

#include "export/pages/PageFolders.h"
#include "export/pages/PageText.h"
#include "export/shared/GalleryLists.h"
#include "export/shared/PageTemplate.h"
#include "store/DataListHandle.h"

#include <QFileInfo>

namespace CoverFlowPage {

namespace {

// The target name written for a cover's link. Modes other than 0 and 1 give an empty target; the
// cover-flow sheet sends 0.
QString linkTarget(int viewerMode)
{
    switch (viewerMode) {
    case 0:
        return QStringLiteral("_lightbox");
    case 1:
        return QStringLiteral("_blank");
    default:
        return QString();
    }
}

} // namespace

// Text from the album passes through PageText::markup before it enters the element. The same file
// name is used in size_1 for the icon and in size_2 for the link, so both folders must name their
// pictures alike.
QString getCoverflowItemXML(int itemID, const DataListHandle &package,
                            const AlbumExportArguments &arguments)
{
    const auto value = [&](const char *key) {
        return package.getItemByID(QLatin1String(key), itemID);
    };
    const QString file = PageText::markup(value("File"));
    // Only the last extension is dropped: "lake.north.jpg" shows as "lake.north".
    const QString name = PageText::markup(QFileInfo(value("File")).completeBaseName());
    const QString description = PageText::markup(value("Description"));
    const QString date = PageText::markup(value("CaptureDate"));
    QString info1;
    QString info2;
    // The modes are the entry positions of the sheet's first popup: note, file name, nothing. A
    // new entry must keep these numbers, and an unknown mode leaves the line empty.
    switch (arguments.lInfo1Mode) {
    case 0:
        info1 = description;
        break;
    case 1:
        info1 = name;
        break;
    default:
        break;
    }
    switch (arguments.lInfo2Mode) {
    case 0:
        // Item 3 of 12 shows as "3 / 12"; the count covers the whole package.
        info2 = QStringLiteral("%1 / %2").arg(itemID).arg(package.getItemCount());
        break;
    case 1:
        info2 = date;
        break;
    case 2:
        info2 = description;
        break;
    case 3:
        info2 = name;
        break;
    default:
        break;
    }
    // All six values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls a "%2" inside a file name or note would be taken for a marker.
    return QStringLiteral("\t<Image>\n\t\t<icon>size_1/%1</icon>\n\t\t<link>size_2/%1</link>\n"
                          "\t\t<target>%2</target>\n\t\t<info1>%3</info1>\n\t\t<info2>%4</info2>\n"
                          "\t\t<url>%5</url>\n%6\t</Image>\n")
        .arg(file, linkTarget(arguments.lViewerMode), info1, info2,
             PageText::markup(value("InfoURL")), GalleryLists::clipOrPanoramaLine(package, itemID));
}

QString imageList(const DataListHandle &package, const AlbumExportArguments &arguments)
{
    QString xml = QStringLiteral("<?xml version = \"1.0\"?>\n<ImageList>\n");
    // Item ids start at 1, so the count itself is the last valid id. An empty album still gives a
    // complete list without images.
    for (int id = 1; id <= package.getItemCount(); ++id)
        xml += getCoverflowItemXML(id, package, arguments);
    xml += QStringLiteral("</ImageList>\n");
    return xml;
}

// Returns false at the first step that fails. The album and the template are checked before
// anything is written; after that, files already written stay in the package.
bool generateCoverflow(const QString &packagePath, const AlbumExportArguments &arguments,
                       QString *error)
{
    DataListHandle package;
    if (!package.openFromFile(packagePath + QStringLiteral("/album.plist"))) {
        if (error)
            *error = QStringLiteral("album.plist cannot be read");
        return false;
    }
    bool found = false;
    const PageTemplate page = PageTemplate::load(QStringLiteral("coverflow_index.html"), &found);
    if (!found) {
        if (error)
            *error = QStringLiteral("cover-flow template missing");
        return false;
    }
    const QString html = page.fill({
        {QStringLiteral("AlbumTitle"), PageText::markup(package.getHead(QStringLiteral("Title")))},
        {QStringLiteral("AlbumDescription"),
         PageText::markup(package.getHead(QStringLiteral("Description")))},
    });
    const QString a = packagePath + QLatin1Char('/');
    // The && chain is the order of work: list, page, folders, viewer, clip player. The clip player
    // is copied only if the album holds at least one video, and with none the last condition is
    // true without a copy.
    return PageFolders::writeList(packagePath, QStringLiteral("imagelist.xml"),
                                  QStringLiteral("imagelist.js"), imageList(package, arguments),
                                  error) &&
           PageFolders::writeText(a + QStringLiteral("index.html"), html, error) &&
           PageFolders::copyResourceFolders(
               QStringLiteral("pages/CoverFlow.files"),
               {QStringLiteral("css"), QStringLiteral("js"), QStringLiteral("images")}, packagePath,
               error) &&
           PageFolders::copyResourceFile(QStringLiteral("players/CoverflowView.js"), packagePath,
                                         error) &&
           (package.getItemCountOfDataType(ItemDataTypeVideo) == 0 ||
            PageFolders::copyResourceFile(QStringLiteral("players/ovplayer.js"), packagePath,
                                          error));
}

} // namespace CoverFlowPage
