// What the album document asks of the album export subsystem: the exporter's entries (each
// starts its export as the document's background job, or does nothing while the document is
// busy), the option sheets and the video export options panel. That subsystem implements
// this interface and registers a factory with AlbumServices; until then NullExportServices
// stands in. One instance per album document. Main thread only.
#pragma once

#include <functional>

class OVSDocument;

class ExportServices
{
public:
    virtual ~ExportServices() = default;

    // OVSAlbumExporter entries, each on a fresh exporter given the document.
    virtual void createAlbumPackage() = 0;
    virtual void webSync() = 0;
    virtual void flashMaker() = 0;
    virtual void flashDeluxe() = 0;
    virtual void lightboxMaker() = 0;
    virtual void coverflowMaker() = 0;
    virtual void gmapMaker() = 0;
    virtual void webVideoMaker() = 0;
    virtual void makeKMZ() = 0;

    // The option sheets: initWindow, then the sheet on the album window. The end handler
    // gets 0 when the sheet handed a record to the document, 1 on Cancel.
    enum class Sheet {
        AlbumExport, // ExportWindow, album package form
        WebSync,     // ExportWindow, synchronisation form
        WebVideo,    // WebVideoWindow
        FlashMaker,  // FlashMakerWindow
        FlashDeluxe, // FlashDeluxeWindow
        Lightbox,    // LightboxWindow
        CoverFlow,   // CoverFlowWindow
        GMap,        // GMapWindow
        QTMovie,     // QTWindow
    };
    virtual void runSheet(Sheet sheet, std::function<void(int returnCode)> end) = 0;

    // VideoExportOptionsPanel::showPanel: opens the panel and returns at once; done gets the
    // chosen video export type (the preset on Cancel) when it closes.
    virtual void videoExportOptionsShowPanel(std::function<void(int type)> done) = 0;
};

class NullExportServices : public ExportServices
{
public:
    explicit NullExportServices(OVSDocument *document) : document(document) {}

    void createAlbumPackage() override { notAvailable(); }
    void webSync() override { notAvailable(); }
    void flashMaker() override { notAvailable(); }
    void flashDeluxe() override { notAvailable(); }
    void lightboxMaker() override { notAvailable(); }
    void coverflowMaker() override { notAvailable(); }
    void gmapMaker() override { notAvailable(); }
    void webVideoMaker() override { notAvailable(); }
    void makeKMZ() override { notAvailable(); }
    void runSheet(Sheet sheet, std::function<void(int)> end) override;
    void videoExportOptionsShowPanel(std::function<void(int)> done) override;

private:
    void notAvailable();
    OVSDocument *document;
};
