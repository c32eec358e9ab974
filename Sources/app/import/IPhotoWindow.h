// The iPhoto window: a sheet on the album window listing the albums of an iPhoto library
// (read from its AlbumData.xml on the window's worker), whose Continue takes the chosen
// album's photos with their comments and keywords for the document to import. One per album
// document (a Qt child of the album window). Main thread only.
#pragma once

#include "app/import/IPhotoLibrary.h"
#include "platform/ui/Sheet.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class OVSDocument;
class QProgressBar;
class QPushButton;
class QTableWidget;
class Worker;

class IPhotoWindow : public Sheet
{
    Q_OBJECT
public:
    IPhotoWindow(OVSDocument *document, QWidget *window);
    ~IPhotoWindow() override;

    void awakeFromNib();
    // Reads the library in folder on the worker; done(status) on the main thread once the
    // table shows its albums (or nothing, when it has none).
    void initWindow(const QString &folder, std::function<void(IPhotoLibrary::Status)> done);
    bool isReading() const;
    void doContinue();
    void doCancel();
    void importIPhotoLibrary();
    void showProgressIndicator();
    void hideProgressIndicator();
    QStringList iPhotoAlbumInfo() const;
    QList<QMap<QString, QString>> iPhotoInfo() const;
    QStringList iPhotoPath() const;
    // The photos of the chosen album that cannot be imported, by their library path.
    QStringList leftOut() const { return _leftOut; }

    QTableWidget *tableIPhotoAlbum = nullptr;
    QProgressBar *progressIndicator = nullptr;
    QPushButton *buttonContinue = nullptr;
    QPushButton *buttonCancel = nullptr;

protected:
    void reject() override { doCancel(); }

private:
    void fillTable();

    QPointer<OVSDocument> document;
    std::unique_ptr<Worker> worker;
    IPhotoLibrary library;
    QList<IPhotoAlbumRecord> _arrayIPhotoAlbum;
    QList<IPhotoPhotoRecord> _arrayIPhotos;
    QStringList _leftOut;
};
