// One export run as the exporter's job leaves it for the mode's generator (on the job's
// thread) and its end handler (on the main thread), and the table through which each export
// mode plugs in. A value type; each run's copy belongs to its exporter.
#pragma once

#include "export/DesktopDelivery.h"
#include "export/ExportPackageBuilder.h"
#include "export/VideoEncoderRun.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

class OVSAlbumExporter;
class OVSDocument;

struct ExportRun
{
    ExportSnapshot snapshot; // the album and the record as they were when the export started
    PackageReport package;
    VideoEncoderRun::Outcome video;
    bool cancelled = false; // the job's cancel flag at its end
    bool generated = false;
    QString generatorError;
    QStringList generatorLeftOut; // parts of the result the generator had to leave out
    // The job's cancel flag, for a generator that runs long (set while it runs).
    std::function<bool()> isCancelled;
    // Texts a mode's prepare step made on the main thread (the map page's tracks, the KMZ's
    // KML), by the name of the package file the generator writes them to.
    QMap<QString, QString> prepared;

    QString packagePath() const { return snapshot.packagePath(); }
    bool built() const { return package.outcome == PackageReport::Outcome::Built; }
};

// What an export mode adds to the common package job.
struct ExportModeHandler
{
    QString labelKey = QStringLiteral("Exporting");
    // Main thread, before the job starts: what the generator needs of the document; false
    // stops the export (the step has told the user why).
    std::function<bool(OVSDocument &document, ExportRun &run)> prepare;
    // Job thread, after a complete package was built: writes the mode's page, movie or file.
    std::function<bool(ExportRun &run)> generate;
    // album.plist stays in the package after generate (else it is deleted).
    bool keepsPackageList = true;
    // Main thread: the end handler (reports, delivers).
    std::function<void(OVSAlbumExporter &exporter, ExportRun &run)> finish;
};

// How a gallery's result reaches the Desktop and is announced.
struct DeliveredResult
{
    DesktopDelivery::Kind kind = DesktopDelivery::Kind::FlashGallery;
    QString singleFile; // a file of the package that is the result; empty: the whole folder
    QString page;       // the file the alert's buttons open or reveal ("index.html")
    QString icon;       // the folder's custom icon ("folder_flash.png"), or empty
    QString titleKey;   // closing alert
    QString messageKey; // its format, receiving the result's name
    QString otherButtonKey = QStringLiteral("PreviewInWeb");
};
