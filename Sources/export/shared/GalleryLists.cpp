/*
 * Cleans and escapes text for the galleries' XML lists, and builds the extra line of a clip or
 * panorama from names passed through it.
 */
#include "export/shared/GalleryLists.h"

#include "store/DataListHandle.h"
#include "store/StringHelpers.h"

namespace GalleryLists {

QString xmlText(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Dropped rather than escaped, since XML 1.0 forbids these characters even as numeric
        // references.
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            continue;
        if (u == 0xfffe || u == 0xffff)
            continue;
        kept += c;
    }
    return HTMLEncode(kept);
}

QString clipOrPanoramaLine(const DataListHandle &package, int itemID)
{
    const int index = package.getItemIndexByID(itemID);
    // An ID the package does not hold is never looked up by index.
    switch (index < 0 ? 0 : package.getDataTypeOfItemAtIndex(index)) {
    case ItemDataTypeVideo:
        return QStringLiteral("\t\t<video>video/%1</video>\n")
            .arg(xmlText(package.getItemByID(QStringLiteral("VideoFile"), itemID)));
    case ItemDataTypePanorama:
        return QStringLiteral("\t\t<panorama>size_2/_panorama_%1</panorama>\n")
            .arg(xmlText(package.getItemByID(QStringLiteral("File"), itemID)));
    default:
        return QString();
    }
}

} // namespace GalleryLists
