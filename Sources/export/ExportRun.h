// One export run as the exporter's job leaves it for the mode's generator (on the job's
// thread) and its end handler (on the main thread), and the table through which each export
// mode plugs in. A value type; each run's copy belongs to its exporter.
#pragma once

#include "export/DesktopDelivery.h"
#include "export/ExportPackageBuilder.h"
#include "export/VideoEncoderRun.h"

#include <QString>
#include <QStringList>
#include <functional>

class OVSAlbumExporter;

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

    QString packagePath() const { return snapshot.packagePath(); }
    bool built() const { return package.outcome == PackageReport::Outcome::Built; }
};

// What an export mode adds to the common package job.
struct ExportModeHandler
{
    QString labelKey = QStringLiteral("Exporting");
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
