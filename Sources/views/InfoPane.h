// The drawer's Info tab: the data-type pop-up over the item info outline (listInfo), and
// the album side of the outline's model. Made once per album window by the registered pane
// factory; follows AlbumPanes::infoNeedsRefresh. A Qt child of the drawer's frame. Main thread.
#pragma once

#include <QWidget>
#include <memory>

class AlbumPanes;
class DataSourceInfoList;
class InfoListAlbum;
class OVSDocument;
class QComboBox;
class QTreeView;

class InfoPane : public QWidget
{
    Q_OBJECT
public:
    static void install(OVSDocument &document, AlbumPanes &panes);
    InfoPane(OVSDocument &document, AlbumPanes &panes, QWidget *parent = nullptr);
    ~InfoPane() override;

    // Reloads the outline, expands its groups and shows the current item's type in the pop-up.
    void refreshInfo();

    DataSourceInfoList *model() const { return _model; }
    QTreeView *listInfo() const { return _listInfo; }
    QComboBox *popupDataType() const { return _popupDataType; }

private:
    OVSDocument &document;
    std::unique_ptr<InfoListAlbum> album;
    DataSourceInfoList *_model = nullptr;
    QTreeView *_listInfo = nullptr;
    QComboBox *_popupDataType = nullptr;
};
