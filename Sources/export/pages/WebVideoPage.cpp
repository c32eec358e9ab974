/*
 * Turns an export package into a web video page. The list in album.plist gives one player block
 * per item, the template takes the blocks and the title, and the package is then completed with
 * the picture folder and the player script. The page names its posters under images/, so it
 * depends on the renaming of size_2 that follows.
 */
#include "export/pages/WebVideoPage.h"

#include "export/pages/PageFolders.h"
#include "export/pages/PageText.h"
#include "export/shared/PageTemplate.h"
#include "store/DataListHandle.h"

namespace WebVideoPage {

QString playerBlock(const DataListHandle &package, const AlbumExportArguments &arguments)
{
    QString markup;
    QString script;
    // Item ids start at 1. With 12 items a merged album gets one player, otherwise 12; an empty
    // list gives 0 and the loop does not run.
    const int last = arguments.bMergeAll ? qMin(1, package.getItemCount()) : package.getItemCount();
    for (int id = 1; id <= last; ++id) {
        markup += QStringLiteral("<div id=\"ovplayer_%1\" class=\"ovplayer\"></div>\n").arg(id);
        markup +=
            QStringLiteral("<div class=\"ovplayer_desc\">%1</div>\n")
                .arg(PageText::markup(package.getItemByID(QStringLiteral("Description"), id)));
        const QString poster = PageText::urlPath(QStringLiteral("images/") +
                                                 package.getItemByID(QStringLiteral("File"), id));
        const QString clip = PageText::urlPath(
            QStringLiteral("video/") + package.getItemByID(QStringLiteral("VideoFile"), id));
        // All five values are filled in by one arg() call. Filled one after another, a percent
        // code in an encoded path, such as the "%20" in "images/a%20b.jpg", would be taken for a
        // marker.
        script += QStringLiteral("setVideoPlayer(%1, %2, %3, %4, %5);\n")
                      .arg(PageText::script(QStringLiteral("ovplayer_%1").arg(id)),
                           PageText::script(poster), PageText::script(clip),
                           QString::number(arguments.lStandardWidth),
                           QString::number(arguments.lStandardHeight));
    }
    // The calls are gathered into one script after all the blocks, so the elements they name
    // already exist when it runs.
    return markup + QStringLiteral("<script type=\"text/javascript\">\n") + script +
           QStringLiteral("</script>\n");
}

bool generateWebVideo(const QString &packagePath, const AlbumExportArguments &arguments,
                      QString *error)
{
    bool found = false;
    const PageTemplate page = PageTemplate::load(QStringLiteral("video_index.html"), &found);
    DataListHandle package;
    // The list is opened only if the template was found, so found tells the two failures apart
    // below.
    if (!found || !package.openFromFile(packagePath + QStringLiteral("/album.plist"))) {
        if (error)
            *error = found ? QStringLiteral("album.plist cannot be read")
                           : QStringLiteral("web video template missing");
        return false;
    }
    // The player block is finished markup and goes in as it is; the title is plain text and is
    // escaped here.
    const QString html = page.fill({
        {QStringLiteral("VideoPlayer"), playerBlock(package, arguments)},
        {QStringLiteral("AlbumTitle"), PageText::markup(package.getHead(QStringLiteral("Title")))},
    });
    const QString a = packagePath + QLatin1Char('/');
    // Stops at the first step that fails, so index.html may already be written when the result is
    // false. A second run on the same package fails at the renaming, because images then exists.
    return PageFolders::writeText(a + QStringLiteral("index.html"), html, error) &&
           PageFolders::renameFolder(a + QStringLiteral("size_2"), a + QStringLiteral("images"),
                                     error) &&
           PageFolders::copyResourceFile(QStringLiteral("players/ovplayer.js"), packagePath, error);
}

} // namespace WebVideoPage
