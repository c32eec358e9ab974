// The three ways an album comes into being: a new empty album, a new album that at once
// receives a camera's pictures, and a folder of JPEG files turned into an album in place.
// Owned by the OVSDocumentController; main thread only. The panels run through a replaceable
// runner (file dialogs by default) and every step ends in a callback, so nothing here spins
// an event loop of its own.
#pragma once

#include "app/package/FolderConversion.h"

#include <QObject>
#include <QString>
#include <functional>

class OVSDocument;
class OVSDocumentController;

class AlbumCreation : public QObject
{
    Q_OBJECT
public:
    struct PanelRequest
    {
        enum class Kind { SaveAlbum, ChooseFolder };
        Kind kind = Kind::SaveAlbum;
        QString title;
        QString prompt;    // the default button
        QString message;   // shown above the name (camera variant)
        QString nameLabel; // label of the name field
        bool cameraAccessory = false;
        QString directory;
    };
    struct PanelAnswer
    {
        bool ok = false;
        QString path;
        bool eraseCameraContents = false;
    };
    using PanelRunner =
        std::function<void(const PanelRequest &, std::function<void(const PanelAnswer &)>)>;
    // Shows an alert (title, message, critical) and calls done when it is dismissed.
    using AlertRunner = std::function<void(const QString &title, const QString &message,
                                           bool critical, std::function<void()> done)>;

    explicit AlbumCreation(OVSDocumentController *controller);

    void setPanelRunner(PanelRunner runner) { panelRunner = std::move(runner); }
    void setAlertRunner(AlertRunner runner) { alertRunner = std::move(runner); }
    void setConversionPlaces(const ConversionPlaces &places) { conversionPlaces = places; }
    // The camera import plugs in here; without it no camera counts as connected.
    void setCameraHooks(std::function<int()> connectedDeviceCount,
                        std::function<void(OVSDocument *, bool eraseAfterDownload)> instantImport);

    using DocumentDone = std::function<void(OVSDocument *)>;
    void newDocument(DocumentDone done = {});
    void createNewDocumentFile(bool forCamera, DocumentDone done = {});
    void actionCameraImportToAlbum();
    void convertFolderToAlbum(std::function<void(bool converted)> done = {});
    // A plain folder chosen in the Open panel: converted once the user agrees.
    void convertFolderAt(const QString &folder, std::function<void(bool converted)> done = {});

    // Tests: whether the one notice of this run has been shown.
    bool conversionNoticeShown() const { return bConversionNoticeShown; }

private:
    void createAt(const PanelAnswer &answer, bool forCamera, const DocumentDone &done);
    void chooseFolderToConvert(const std::function<void(bool)> &done);
    void convertChosen(const QString &chosen, const std::function<void(bool)> &done);
    void alert(const QString &titleKey, const QString &message, bool critical,
               std::function<void()> done = {});

    OVSDocumentController *controller;
    PanelRunner panelRunner;
    AlertRunner alertRunner;
    ConversionPlaces conversionPlaces;
    std::function<int()> cameraDeviceCount;
    std::function<void(OVSDocument *, bool)> cameraInstantImport;
    bool bConversionNoticeShown = false;
};
