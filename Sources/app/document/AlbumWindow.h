// The album window of one OVSDocument: the main tabs (browser, single item, map), the side
// drawer with its extra tabs, the album info fields, the note of the current item and the
// progress sheet. The panes start as empty frames; the browser, single-item, map and drawer
// code put their views into them through the pane slots. Owned by its document (deleted when
// the document closes). Main thread only.
#pragma once

#include <QMainWindow>
#include <QPointer>

class DataListHandle;
class OVSDocument;
class OVSIDField;
class OVSSearchField;
class ProgressSheet;
class QDialog;
class QDockWidget;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;

class QMenu;

class AlbumWindow : public QMainWindow
{
    Q_OBJECT
public:
    // The menu bar's menu of that title, made when there is none yet: commands of several
    // subsystems share one menu of a title instead of showing two.
    QMenu *menuTitled(const QString &title);

    // Main tab indexes and extra (drawer) tab indexes as the album code counts them.
    enum MainTab { MainTabBrowser = 2, MainTabSingleItem = 3, MainTabMap = 4, MainTabCount = 5 };
    enum ExtraTab {
        ExtraTabNote = 0,
        ExtraTabInfo = 1,
        ExtraTabCalendar = 2,
        ExtraTabGeoTag = 3,
        ExtraTabPhotoTools = 4,
        ExtraTabCount = 5
    };
    static constexpr int kDrawerHeight = 480;
    static constexpr int kDrawerDefaultWidth = 275;
    static constexpr int kDrawerMinimumWidth = 240;
    static constexpr int kDrawerMaximumWidth = 420;

    explicit AlbumWindow(OVSDocument *document);
    ~AlbumWindow() override;

    // Pane slots: the frame of a main or extra tab takes the view (it becomes the view's
    // parent). The previous view of that slot is deleted.
    void setMainPane(int index, QWidget *view);
    void setExtraPane(int index, QWidget *view);
    QWidget *mainPane(int index) const;
    QWidget *extraPane(int index) const;

    QTabWidget *tabViewMain() const { return _tabViewMain; }
    QTabWidget *tabViewExtra() const { return _tabViewExtra; }
    QDockWidget *drawer() const { return _drawer; }
    bool isDrawerOpen() const;
    void setDrawerOpen(bool open);
    int drawerContentWidth() const;
    void setDrawerContentWidth(int width);
    // Opens the drawer, first narrowing the window so that both fit on its screen.
    void openDrawerBesideWindow();
    // Opens the drawer when it is closed, then shows that extra tab.
    void showExtraTab(int index);
    // The window width that leaves room for an opened drawer on the screen.
    static int widthBesideDrawer(int windowWidth, int screenWidth, int drawerWidth);

    // The album's Title, Identification and Description fields, from and into its Head.
    void showAlbumHead(const DataListHandle &list);
    void storeAlbumHead(DataListHandle &list) const;

    // The album info sheet, holding the three fields.
    QDialog *panelAlbumInfo() const { return _panelAlbumInfo; }
    QLineEdit *fieldTitle() const { return _fieldTitle; }
    OVSIDField *fieldIdentification() const { return _fieldIdentification; }
    QPlainTextEdit *textDescription() const { return _textDescription; }
    QPlainTextEdit *textItemDescription() const { return _textItemDescription; }
    QLineEdit *textItemInfoURL() const { return _textItemInfoURL; }
    QLabel *labelNumber() const { return _labelNumber; }
    // Where the tool bar's buttons explain themselves while the mouse is over them.
    QLabel *labelExplanation() const { return _labelExplanation; }
    OVSSearchField *fieldSearch() const { return _fieldSearch; }
    ProgressSheet *panelProcess() const { return _panelProcess; }

    // Closes without asking the document (the document has decided).
    void closeForGood();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildMenus();
    void buildPanes();
    void buildDrawer();
    void buildAlbumInfo();
    void markEdited();

    QPointer<OVSDocument> document;
    bool closing = false;
    QTabWidget *_tabViewMain = nullptr;
    QTabWidget *_tabViewExtra = nullptr;
    QDockWidget *_drawer = nullptr;
    QDialog *_panelAlbumInfo = nullptr;
    QLineEdit *_fieldTitle = nullptr;
    OVSIDField *_fieldIdentification = nullptr;
    QPlainTextEdit *_textDescription = nullptr;
    QPlainTextEdit *_textItemDescription = nullptr;
    QLineEdit *_textItemInfoURL = nullptr;
    QLabel *_labelNumber = nullptr;
    QLabel *_labelExplanation = nullptr;
    OVSSearchField *_fieldSearch = nullptr;
    ProgressSheet *_panelProcess = nullptr;
};
