// The album window's tool bar and View menu: the main-tab selector, the title and number
// labels, Back, Forward, the edit buttons, Play, the drawer button and the busy indicator, with
// the table of which controls each main tab shows. A Qt child of the album's AlbumPanes; its
// widgets belong to the album window. Main thread only.
#pragma once

#include <QObject>

class AlbumPanes;
class AlbumWindow;
class QButtonGroup;
class QLabel;
class QProgressBar;
class QToolButton;
class QWidget;

class PaneBar : public QObject
{
    Q_OBJECT
public:
    // The controls the panes show and hide (tests read them).
    struct Controls
    {
        QButtonGroup *matrixMain = nullptr; // ids 0 small, 1 large thumbnails, 2 single, 3 map
        QLabel *labelMain = nullptr;
        QLabel *labelMain1 = nullptr;
        QToolButton *buttonBack = nullptr;
        QToolButton *buttonForward = nullptr;
        QToolButton *buttonDelete = nullptr;
        QToolButton *buttonRotateLeft = nullptr;
        QToolButton *buttonRotateRight = nullptr;
        QToolButton *buttonShowDrawer = nullptr;
        QToolButton *buttonPlay = nullptr;
        QLabel *boxThumbnail = nullptr; // in the browser's pane; none without a browser
        QProgressBar *progressIndicator = nullptr;
    };

    // Builds the controls; they go into window (when there is one) with the View menu.
    PaneBar(AlbumPanes &panes, AlbumWindow *window);
    const Controls &controls() const { return _controls; }
    // Makes the hint shown over an empty browser, owned by the browser's pane.
    QLabel *addDropHint(QWidget *pane);

    // The selector cell (tag) checked, and the title labels following it.
    void selectMainCell(int tag);
    // Shows the controls main tab index shows and checks its selector cell.
    void showControlsOfTab(int index, int thumbnailSize);
    // Shows or hides a control. One in the tool bar goes through its action: the bar lays its
    // widgets out by their actions and overrides what is set on a widget itself.
    static void setControlVisible(QWidget *control, bool visible);

private:
    void buildViewMenu(AlbumWindow *window);
    void setTitleLabels();

    AlbumPanes &panes;
    AlbumWindow *window;
    Controls _controls;
};
