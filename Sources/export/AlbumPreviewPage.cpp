/*
 * Fills three HTML templates from an album package's property list and joins them into one page.
 * generateAlbumPreviewHTML opens the list, html() builds the text in memory, and the result goes
 * to the output in a single write. Values pass through one of the small helpers above html() on
 * their way into a template, so a new field needs the helper that suits the place where it is
 * shown.
 */
#include "export/AlbumPreviewPage.h"

#include "export/shared/PageTemplate.h"
#include "platform/WholeFile.h"
#include "store/DataListHandle.h"
#include "store/StringHelpers.h"

#include <QUrl>

namespace {

// Each key serves twice, as the item's field in the list and as the name of the value given to the
// template. Only fields that need plain escaping belong here; Description, Keywords and FileURL
// are added one by one in html().
constexpr const char *kPlainItemKeys[] = {
    "File",        "Size",          "Width",        "Height",      "Created",
    "Modified",    "Archived",      "CameraMaker",  "CameraModel", "Aperture",
    "FocalLength", "FocusDistance", "ShutterSpeed", "ISOSpeed",    "Flash",
    "CaptureDate", "Longitude",     "Latitude",     "Elevation",
};

QString escaped(const QString &value)
{
    return HTMLEncodeWithApostrophe(value);
}

// A name as one segment of a relative address: "#", "?", "%" and "/" would otherwise cut it
// short or lead elsewhere.
QString nameInURL(const QString &name)
{
    return escaped(QString::fromLatin1(QUrl::toPercentEncoding(name)));
}

QString keywordsShown(const QString &keywords)
{
    // The separator is passed along with the keywords, so the result goes into the page without a
    // further call to escaped(), which would encode it twice.
    return XMLEncodedKeywords(keywords, QStringLiteral("; "));
}

} // namespace

namespace AlbumPreviewPage {

QString html(const DataListHandle &package)
{
    // Taken once, so the ItemCount in the head agrees with the number of blocks that follow.
    const int count = package.getItemCount();
    const PageTemplate head = PageTemplate::load(QStringLiteral("preview_htmlhead.html"));
    const PageTemplate item = PageTemplate::load(QStringLiteral("preview_htmlitem.html"));
    const PageTemplate tail = PageTemplate::load(QStringLiteral("preview_htmltail.html"));

    QString page = head.fill({
        {QStringLiteral("Title"), escaped(package.getHead(QStringLiteral("Title")))},
        {QStringLiteral("Identification"),
         escaped(package.getHead(QStringLiteral("Identification")))},
        {QStringLiteral("Description"), escaped(package.getHead(QStringLiteral("Description")))},
        {QStringLiteral("Keywords"), keywordsShown(package.getHead(QStringLiteral("Keywords")))},
        {QStringLiteral("ItemCount"), QString::number(count)},
    });
    // Item ids count from 1 to count inclusive. An empty package gives just the head and the tail.
    for (int id = 1; id <= count; ++id) {
        PageTemplate::Values values{{QStringLiteral("ID"), QString::number(id)}};
        for (const char *key : kPlainItemKeys)
            values.insert(QLatin1String(key), escaped(package.getItemByID(QLatin1String(key), id)));
        // The file name appears twice: as text under File and as an address here. A name such as
        // "a b#1.jpg" becomes "a%20b%231.jpg", since a bare # would start a fragment and end the
        // path.
        values.insert(QStringLiteral("FileURL"),
                      nameInURL(package.getItemByID(QStringLiteral("File"), id)));
        values.insert(QStringLiteral("Description"),
                      escaped(package.getItemByID(QStringLiteral("Description"), id)));
        values.insert(QStringLiteral("Keywords"),
                      keywordsShown(package.getItemByID(QStringLiteral("Keywords"), id)));
        page += item.fill(values);
    }
    page += tail.fill({});
    return page;
}

bool generateAlbumPreviewHTML(const QString &packageFolder, const QString &outputPath,
                              QString *error)
{
    DataListHandle package;
    if (!package.openFromFile(packageFolder + QStringLiteral("/album.plist"))) {
        // The caller may pass no error pointer; the return value alone then tells of the failure.
        if (error)
            *error = QStringLiteral("album.plist cannot be read");
        return false;
    }
    // The page is encoded as UTF-8, whatever the locale. The same error pointer goes on to the
    // writer.
    return WholeFile::writeFile(outputPath, html(package).toUtf8(), error);
}

} // namespace AlbumPreviewPage
