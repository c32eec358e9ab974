// The album document's export services: the exporter's entries, the option sheets and the
// video export options panel. The export modes and sheets register here as they are built
// (a mode or sheet without one says "not available"); install() registers the factory with
// AlbumServices and the album package export. One per album document. Main thread only.
#pragma once

#include "app/ExportServices.h"
#include "export/ExportRun.h"

#include <functional>
#include <optional>

class AlbumExportServices : public ExportServices
{
public:
    explicit AlbumExportServices(OVSDocument *document);

    // Called once from main, before any album opens.
    static void install();

    static void registerMode(int exportMode, ExportModeHandler handler);
    static std::optional<ExportModeHandler> modeHandler(int exportMode);
    // Prepares the sheet and runs it on the album window; end gets 0 (a record was handed
    // to the document) or 1.
    using SheetRunner = std::function<void(OVSDocument &document, std::function<void(int)> end)>;
    static void registerSheet(Sheet sheet, SheetRunner runner);

    void createAlbumPackage() override;
    void webSync() override;
    void flashMaker() override;
    void flashDeluxe() override;
    void lightboxMaker() override;
    void coverflowMaker() override;
    void gmapMaker() override;
    void webVideoMaker() override;
    void makeKMZ() override;
    void runSheet(Sheet sheet, std::function<void(int returnCode)> end) override;
    void videoExportOptionsShowPanel(std::function<void(int type)> done) override;

private:
    void start(void (OVSAlbumExporter::*entry)());
    OVSDocument *document;
};
