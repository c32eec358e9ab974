/*
 * Builds the window of one album and carries its edits and its closing to the document. The
 * constructor makes the tab frames, the drawer with the album info dialog, and the File menu, in
 * that order; views are put into the frames later by tab index. User edits in the text fields end
 * in markEdited, which raises the document's change count. The drawer's width is remembered in a
 * property of the dock, since its real width means nothing while it is hidden. Closing is first
 * refused and handed to the document, until closeForGood sets the flag that lets it through.
 */
#include "app/document/AlbumWindow.h"

#include "app/document/ApplicationCommands.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/widgets/OVSIDField.h"
#include "app/widgets/OVSSearchField.h"
#include "app/widgets/ProgressSheet.h"
#include "platform/Resources.h"
#include "store/DataListHandle.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFormLayout>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// An empty frame whose one child is the pane's view.
QWidget *makeFrame(const QString &name, QWidget *parent)
{
    auto *frame = new QWidget(parent);
    frame->setObjectName(name);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    return frame;
}

// Empties the frame before adding the view, so a frame holds one view at most. A null view just
// leaves the frame empty, and a null frame, which QTabWidget::widget gives for an index out of
// range, is ignored.
void putIntoFrame(QWidget *frame, QWidget *view)
{
    if (!frame)
        return;
    QLayout *layout = frame->layout();
    // takeAt passes ownership of the layout item to the caller, and deleting the item does not
    // delete its widget, so both are disposed of. The widget goes by deleteLater because it may
    // still be handling an event of its own.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget())
            old->deleteLater();
        delete item;
    }
    if (view)
        layout->addWidget(view);
}

// Gives null both for a tab index out of range and for a frame that has no view yet.
QWidget *viewOfFrame(QWidget *frame)
{
    if (!frame || frame->layout()->count() == 0)
        return nullptr;
    return frame->layout()->itemAt(0)->widget();
}

struct TabName
{
    int index;
    const char *objectName;
    const char *titleKey;
};

// The rows are added as tabs in this order, so a row's position must equal its index: the browser
// is tab 2 only because two unused rows stand before it. The enum in the header has to change
// together with this table.
constexpr TabName kMainTabs[] = {
    {0, "mainTabUnused0", ""},
    {1, "mainTabUnused1", ""},
    {AlbumWindow::MainTabBrowser, "boxThumbnail", "TabThumbnails"},
    {AlbumWindow::MainTabSingleItem, "boxSingleItem", "TabSingleItem"},
    {AlbumWindow::MainTabMap, "tabMap", "TabMap"},
};

// The same rule holds here: position and enum value must agree, as showExtraTab and the saved
// window state select these tabs by number.
constexpr TabName kExtraTabs[] = {
    {AlbumWindow::ExtraTabNote, "extraNote", "TabNote"},
    {AlbumWindow::ExtraTabInfo, "extraInfo", "TabInfo"},
    {AlbumWindow::ExtraTabCalendar, "tabCalendar", "TabCalendar"},
    {AlbumWindow::ExtraTabGeoTag, "viewGeoTag", "TabGeoTag"},
    {AlbumWindow::ExtraTabPhotoTools, "extraPhotoTools", "TabPhotoTools"},
};

} // namespace

// A null document is allowed: the window is still built, but the cancel button is not connected
// and the document's commands do nothing.
AlbumWindow::AlbumWindow(OVSDocument *document) : QMainWindow(nullptr), document(document)
{
    setObjectName(QStringLiteral("docWindow"));
    resize(900, 640);
    buildPanes();
    buildDrawer();
    buildMenus();
    _panelProcess = new ProgressSheet(this);
    if (document)
        connect(_panelProcess, &ProgressSheet::cancelClicked, document,
                &OVSDocument::actionCanelProcess);
}

AlbumWindow::~AlbumWindow() = default;

void AlbumWindow::buildPanes()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    auto *top = new QHBoxLayout;
    _labelNumber = new QLabel(central);
    _labelNumber->setObjectName(QStringLiteral("labelNumber"));
    _fieldSearch = new OVSSearchField(central);
    _fieldSearch->setObjectName(QStringLiteral("fieldSearch"));
    _fieldSearch->setMaximumWidth(240);
    // Hidden but while a button is explained; the stretch after it keeps the other controls
    // in place when it comes and goes.
    _labelExplanation = new QLabel(central);
    _labelExplanation->setObjectName(QStringLiteral("labelExplanation"));
    _labelExplanation->hide();
    top->addWidget(_labelNumber);
    top->addSpacing(12);
    top->addWidget(_labelExplanation);
    top->addStretch();
    top->addWidget(_fieldSearch);
    layout->addLayout(top);

    _tabViewMain = new QTabWidget(central);
    _tabViewMain->setObjectName(QStringLiteral("tabViewMain"));
    // With the tab bar hidden, the user cannot switch tabs here; the main tab changes only through
    // code that sets the index.
    _tabViewMain->tabBar()->hide();
    for (const TabName &tab : kMainTabs)
        _tabViewMain->addTab(makeFrame(QLatin1String(tab.objectName), _tabViewMain),
                             LocalizedString(QLatin1String(tab.titleKey)));
    layout->addWidget(_tabViewMain, 1);
    setCentralWidget(central);
}

void AlbumWindow::buildDrawer()
{
    _drawer = new QDockWidget(this);
    _drawer->setObjectName(QStringLiteral("drawer"));
    // Closable alone means the drawer can be neither dragged to another side nor floated.
    _drawer->setFeatures(QDockWidget::DockWidgetClosable);
    _drawer->setAllowedAreas(Qt::RightDockWidgetArea);
    auto *content = new QWidget(_drawer);
    auto *layout = new QVBoxLayout(content);

    _tabViewExtra = new QTabWidget(content);
    _tabViewExtra->setObjectName(QStringLiteral("tabViewExtra"));
    // Down the drawer's side, where its height has room for the five titles whole at every
    // width it may take; across its top they were cut short.
    _tabViewExtra->setTabPosition(QTabWidget::West);
    _tabViewExtra->setUsesScrollButtons(true);
    _tabViewExtra->setElideMode(Qt::ElideRight);
    for (const TabName &tab : kExtraTabs)
        _tabViewExtra->addTab(makeFrame(QLatin1String(tab.objectName), _tabViewExtra),
                              LocalizedString(QLatin1String(tab.titleKey)));
    layout->addWidget(_tabViewExtra, 1);

    _textItemDescription = new QPlainTextEdit(content);
    _textItemDescription->setObjectName(QStringLiteral("textItemDescription"));
    _textItemDescription->setMaximumHeight(90);
    _textItemInfoURL = new QLineEdit(content);
    _textItemInfoURL->setObjectName(QStringLiteral("textItemInfoURL"));
    layout->addWidget(_textItemDescription);
    layout->addWidget(_textItemInfoURL);

    _drawer->setWidget(content);
    // The same limits clamp the remembered width in setDrawerContentWidth, so a stored width is
    // one that the dock can take.
    _drawer->setMinimumWidth(kDrawerMinimumWidth);
    _drawer->setMaximumWidth(kDrawerMaximumWidth);
    addDockWidget(Qt::RightDockWidgetArea, _drawer);
    _drawer->hide();

    // Must come before the connections below, because it creates the title, identification and
    // description fields that they use.
    buildAlbumInfo();
    // textEdited fires for typing but not for setText, so filling these line edits from code does
    // not mark the album as changed.
    for (QLineEdit *field :
         std::initializer_list<QLineEdit *>{_fieldTitle, _fieldIdentification, _textItemInfoURL})
        connect(field, &QLineEdit::textEdited, this, &AlbumWindow::markEdited);
    // QPlainTextEdit has no such signal: textChanged also fires when code sets the text. Code that
    // fills these two has to block their signals, as showAlbumHead does, or the album counts as
    // edited.
    for (QPlainTextEdit *text : {_textDescription, _textItemDescription})
        connect(text, &QPlainTextEdit::textChanged, this, &AlbumWindow::markEdited);
}

void AlbumWindow::buildAlbumInfo()
{
    // Made with the window and only shown and hidden, so that the album's head is read into
    // its fields at opening and written from them at every save, whether it was ever shown.
    _panelAlbumInfo = new QDialog(this);
    _panelAlbumInfo->setObjectName(QStringLiteral("panelAlbumInfo"));
    _panelAlbumInfo->setWindowTitle(LocalizedString(QStringLiteral("AlbumInfo")));
    _panelAlbumInfo->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(_panelAlbumInfo);
    auto *info = new QFormLayout;
    _fieldTitle = new QLineEdit(_panelAlbumInfo);
    _fieldTitle->setObjectName(QStringLiteral("fieldTitle"));
    _fieldIdentification = new OVSIDField(_panelAlbumInfo);
    _fieldIdentification->setObjectName(QStringLiteral("fieldIdentification"));
    _textDescription = new QPlainTextEdit(_panelAlbumInfo);
    _textDescription->setObjectName(QStringLiteral("textDescription"));
    QFont small = _textDescription->font();
    small.setPointSize(11);
    _textDescription->setFont(small);
    info->addRow(LocalizedString(QStringLiteral("AlbumTitle")), _fieldTitle);
    info->addRow(LocalizedString(QStringLiteral("AlbumIdentification")), _fieldIdentification);
    info->addRow(LocalizedString(QStringLiteral("AlbumDescription")), _textDescription);
    layout->addLayout(info);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, _panelAlbumInfo);
    // A Close button has the reject role, so rejected is the signal it sends. Nothing is undone by
    // it: the fields keep their text and are read at the next save.
    connect(buttons, &QDialogButtonBox::rejected, _panelAlbumInfo, &QDialog::reject);
    layout->addWidget(buttons);
    _panelAlbumInfo->resize(420, 260);
}

// Opening commands and Quit are actions shared with other windows and come from the controller;
// the others are made here for this window. Without a document there is no controller, and the
// menu holds only the window's own entries.
void AlbumWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(LocalizedString(QStringLiteral("MenuFile")));
    file->setObjectName(QStringLiteral("menuFile"));
    // Captures by reference, which works because it is called only while this method runs. The
    // slots passed in outlive it, so they capture just the window.
    auto add = [&](const char *key, const QKeySequence &keys, auto slot) {
        QAction *action = file->addAction(LocalizedString(QLatin1String(key)));
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    OVSDocumentController *controller = document ? document->controller() : nullptr;
    if (controller) {
        controller->commands().addOpeningCommands(file);
        file->addSeparator();
    }
    // Saving is held back when the document refuses because it is busy; Save As and Print leave
    // such checks to the document.
    add("Save", QKeySequence::Save, [this] {
        if (document && !document->refusedAsBusy())
            document->saveDocument();
    });
    add("SaveAs", QKeySequence::SaveAs, [this] {
        if (document)
            document->runSaveAsPanel();
    });
    add("CloseAlbum", QKeySequence::Close, [this] { close(); });
    file->addSeparator();
    add("Print", QKeySequence::Print, [this] {
        if (document)
            document->printDocument();
    });
    if (controller) {
        file->addSeparator();
        file->addAction(controller->commands().action("Quit"));
    }
}

void AlbumWindow::markEdited()
{
    if (document)
        document->updateChangeCount(OVSDocument::ChangeDone);
}

void AlbumWindow::setMainPane(int index, QWidget *view)
{
    putIntoFrame(_tabViewMain->widget(index), view);
}

void AlbumWindow::setExtraPane(int index, QWidget *view)
{
    putIntoFrame(_tabViewExtra->widget(index), view);
}

QWidget *AlbumWindow::mainPane(int index) const
{
    return viewOfFrame(_tabViewMain->widget(index));
}

QWidget *AlbumWindow::extraPane(int index) const
{
    return viewOfFrame(_tabViewExtra->widget(index));
}

bool AlbumWindow::isDrawerOpen() const
{
    return !_drawer->isHidden();
}

void AlbumWindow::setDrawerOpen(bool open)
{
    _drawer->setVisible(open);
}

// Gives the remembered width while the drawer or the whole window is not showing, since the dock
// has no settled width then. That is 0 if no width was ever set.
int AlbumWindow::drawerContentWidth() const
{
    return _drawer->isHidden() || !isVisible() ? _drawer->property("contentWidth").toInt()
                                               : _drawer->width();
}

// The clamped width is always remembered but applied at once only to an open drawer: 500 is kept
// as 420, 100 as 240. For a closed drawer the property is what later reads return.
void AlbumWindow::setDrawerContentWidth(int width)
{
    width = qBound(kDrawerMinimumWidth, width, kDrawerMaximumWidth);
    _drawer->setProperty("contentWidth", width);
    if (!_drawer->isHidden())
        resizeDocks({_drawer}, {width}, Qt::Horizontal);
}

// Works on plain numbers and keeps a margin of 10. On a screen 1440 wide with a drawer of 275 the
// limit is 1440 - 275 - 10 = 1155, so a window of 1200 becomes 1155 and one of 1000 stays as it
// is.
int AlbumWindow::widthBesideDrawer(int windowWidth, int screenWidth, int drawerWidth)
{
    const int limit = screenWidth - drawerWidth - 10;
    return windowWidth > limit ? limit : windowWidth;
}

void AlbumWindow::openDrawerBesideWindow()
{
    if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        // The frame's width is compared with the screen, but resize sets the width inside the
        // frame, so the border is taken off again. With a frame of 1210 around a window of 1200
        // and a fit of 1155, the window gets 1155 - 10 = 1145. It never goes below 200.
        const int frameWidth = frameGeometry().width();
        const int fitting =
            widthBesideDrawer(frameWidth, screen->geometry().width(), drawerContentWidth());
        if (fitting != frameWidth)
            resize(std::max(200, fitting - (frameWidth - width())), height());
    }
    setDrawerOpen(true);
}

// An index outside the extra tabs is ignored before anything happens, so a bad one does not open
// the drawer either.
void AlbumWindow::showExtraTab(int index)
{
    if (index < 0 || index >= ExtraTabCount)
        return;
    if (!isDrawerOpen())
        openDrawerBesideWindow();
    _tabViewExtra->setCurrentIndex(index);
}

void AlbumWindow::showAlbumHead(const DataListHandle &list)
{
    // Showing the stored values is no edit. The blocker on the description is the vital one, as
    // its textChanged would otherwise reach markEdited; all three end with this method.
    const QSignalBlocker titleBlocker(_fieldTitle);
    const QSignalBlocker idBlocker(_fieldIdentification);
    const QSignalBlocker descriptionBlocker(_textDescription);
    _fieldTitle->setText(list.getHead(QStringLiteral("Title")));
    _fieldIdentification->setText(list.getHead(QStringLiteral("Identification")));
    _textDescription->setPlainText(list.getHead(QStringLiteral("Description")));
}

void AlbumWindow::storeAlbumHead(DataListHandle &list) const
{
    list.setHeadToValue(QStringLiteral("Title"), _fieldTitle->text());
    // A save while the field is still being edited stores the cleaned text too.
    _fieldIdentification->checkID();
    list.setHeadToValue(QStringLiteral("Identification"), _fieldIdentification->text());
    list.setHeadToValue(QStringLiteral("Description"), _textDescription->toPlainText());
}

void AlbumWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The dock layout settles only once the window is shown: apply the drawer width then.
    if (!_drawer->isHidden())
        resizeDocks({_drawer}, {_drawer->property("contentWidth").toInt()}, Qt::Horizontal);
}

// The flag must be set before close, because closeEvent runs inside that call and would otherwise
// ask the document again.
void AlbumWindow::closeForGood()
{
    closing = true;
    close();
}

// The document decides later and may first ask the user, so this event is refused at once. The
// callback is empty because the window has nothing to do with the answer: when the document
// agrees, closing comes back through closeForGood.
void AlbumWindow::closeEvent(QCloseEvent *event)
{
    if (closing || !document) {
        event->accept();
        return;
    }
    event->ignore();
    document->canCloseDocument([](bool) {});
}

// Titles are compared by the exact text of the action, so callers must pass the same localized
// string, including any mnemonic mark. A menu that is found gets a separator first, which sets the
// next caller's commands apart as a group; a new menu gets none.
QMenu *AlbumWindow::menuTitled(const QString &title)
{
    for (QAction *action : menuBar()->actions()) {
        if (action->menu() && action->text() == title) {
            action->menu()->addSeparator();
            return action->menu();
        }
    }
    return menuBar()->addMenu(title);
}
