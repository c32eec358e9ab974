// OVSStartWindow: the home window while no album is open: the recently opened albums with
// their cover, name, path and item count (a click opens one) and the buttons Open, New,
// Convert Folder, Camera Import, Global Search, Preferences and the album server's page.
// Created and owned by the OVSDocumentController, which shows and hides it. Main thread only.
#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

class OVSDocumentController;
class QAbstractItemDelegate;
class Worker;
class QCheckBox;
class QLabel;
class QStandardItemModel;
class QTableView;

struct RecentAlbumRecord
{
    QString path;
    QString coverFile; // full path of the cover thumbnail, empty when there is none
    int itemCount = 0;
    friend bool operator==(const RecentAlbumRecord &, const RecentAlbumRecord &) = default;
};

class OVSStartWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 72;
    static constexpr int kImageSide = 64;
    // The model role that holds a row's information line (path and count).
    static constexpr int kInfoRole = Qt::UserRole + 1;
    // The views library supplies the cell that draws the INFO column; main registers it.
    using CellFactory = std::function<QAbstractItemDelegate *(QObject *parent)>;
    static void registerInfoCell(CellFactory factory);

    explicit OVSStartWindow(OVSDocumentController *controller);

    // The record of one recent album: reads only the Head, the item count and item 1.
    static RecentAlbumRecord recordForAlbum(const QString &packagePath);
    static QString titleForRecord(const RecentAlbumRecord &record);
    static QString infoForRecord(const RecentAlbumRecord &record);
    // A picture's size scaled to fit side by side, keeping its proportions.
    static QSize fitIntoSquare(const QSize &size, int side = kImageSide);
    // Top-left position (Qt's coordinates) of a window of that size on a screen of that size:
    // a little above the middle.
    static QPoint placement(const QSize &screen, const QSize &window);

    enum class ShowRequest { Always, OnActivationOrAlbumClose, OnGlobalSearchClose };
    static bool shouldShow(ShowRequest request, bool autoShow, int openDocuments,
                           bool globalSearchVisible);

    // The cover of a record, fitted into the square, read through PackageFile: a cover that is
    // a link, pipe or device, or no picture, reads as null. Any thread.
    static QImage coverForRecord(const RecentAlbumRecord &record);

    bool isAutoShow() const;
    void setAutoShow(bool on);
    // Rows show the album's plain icon at once; the covers are read off the main thread and
    // replace it as they come.
    void refreshRecentAlbumList();
    bool isReadingCovers() const;
    const QList<RecentAlbumRecord> &records() const { return _arrayRecentAlbums; }
    void center();
    QTableView *table() const { return tableRecentAlbumList; }
    QLabel *noRecentAlbumLabel() const { return labelNoRecentAlbum; }

    // A row was chosen: opens its album and clears the selection so it can be chosen again.
    void openRecentAlbumAtRow(int row);

private:
    void actionOpenAlbum();
    void readCovers();

    OVSDocumentController *controller;
    QCheckBox *checkAutoShow = nullptr;
    QLabel *labelNoRecentAlbum = nullptr;
    QTableView *tableRecentAlbumList = nullptr;
    QStandardItemModel *model = nullptr;
    QList<RecentAlbumRecord> _arrayRecentAlbums;
    Worker *coverReader = nullptr;
    int coverRound = 0; // covers of an older list are dropped
};
