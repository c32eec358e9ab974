// The album window's export, publishing and slide-show commands: which refuse and when, which
// sheet or window each opens, and what a sheet's OK does in the document before the exporter
// runs. Also builds the Export menu. A Qt child of the album's AlbumPanes. Main thread only.
#pragma once

#include "app/ExportServices.h"

#include <QObject>

class AlbumPanes;
class AlbumWindow;
class OVSDocument;

class AlbumLaunchers : public QObject
{
    Q_OBJECT
public:
    AlbumLaunchers(OVSDocument &document, AlbumPanes &panes);

    void buildExportMenu(AlbumWindow *window);

    // Option sheets; the exporter's entry runs only on OK.
    void actionDoWebVideoMaker();
    void actionDoFlashMaker();
    void actionDoFlashDeluxe();
    void actionDoLightboxMaker();
    void actionDoCoverflowMaker();
    void actionDoGMapMaker();
    void actionDoQTMovieMaker();
    void actionDoAlbumExport();
    void actionDoWebSync1();

    // The album server or, when System.SharedServer is set, the online album site.
    void actionDoWebSync();
    void actionDoWebSync2();
    void actionDoUploadFlickr();
    void actionDoMobileReady();
    // Toggles the show: closes a visible one, else asks for its settings.
    void actionDoSlideShow();

private:
    enum class Record { None, AlbumExport, WebSync };
    struct SheetLaunch
    {
        ExportServices::Sheet sheet;
        void (ExportServices::*entry)(); // null: the sheet exports nothing
        Record record;
    };
    void launchSheet(const SheetLaunch &launch);
    void sheetEnded(const SheetLaunch &launch, int returnCode);
    bool refused();

    OVSDocument &document;
    AlbumPanes &panes;
};
