/*
 * Fits the page and KMZ builders to the package job: each function passes its builder the package
 * folder and the run's generatorError for a reason, and returns the builder's result. The page
 * builders also get the snapshot's arguments.
 */
#include "export/OVSAlbumExporter.h"
#include "export/pages/CoverFlowPage.h"
#include "export/pages/KMZFile.h"
#include "export/pages/LightboxPage.h"
#include "export/pages/MapPage.h"
#include "export/pages/PageFolders.h"
#include "export/pages/WebVideoPage.h"

bool OVSAlbumExporter::generateLightbox(ExportRun &run)
{
    return LightboxPage::generateLightbox(run.packagePath(), run.snapshot.arguments,
                                          &run.generatorError);
}

bool OVSAlbumExporter::generateCoverflow(ExportRun &run)
{
    return CoverFlowPage::generateCoverflow(run.packagePath(), run.snapshot.arguments,
                                            &run.generatorError);
}

bool OVSAlbumExporter::generateGMap(ExportRun &run)
{
    // The tracks are optional. If none were prepared, or the file cannot be written, written is
    // false and the map page is still generated, without counting on tracks.xml.
    const auto tracks = run.prepared.constFind(QStringLiteral("tracks.xml"));
    const bool written = tracks != run.prepared.constEnd() &&
                         PageFolders::writeText(run.packagePath() + QStringLiteral("/tracks.xml"),
                                                *tracks, &run.generatorError);
    return MapPage::generateGMap(run.packagePath(), run.snapshot.arguments, written,
                                 &run.generatorError);
}

bool OVSAlbumExporter::generateWebVideo(ExportRun &run)
{
    return WebVideoPage::generateWebVideo(run.packagePath(), run.snapshot.arguments,
                                          &run.generatorError);
}

// A doc.kml that was not prepared reaches the builder as an empty text.
bool OVSAlbumExporter::generateKMZ(ExportRun &run)
{
    return KMZFile::generateKMZ(run.packagePath(), run.prepared.value(QStringLiteral("doc.kml")),
                                &run.generatorError);
}
