/*
 * Builds the note tab, with its star buttons, cover check box, keyword table and group and file
 * buttons, and fills the album and photo menus. The widgets made here are kept in members that the
 * keyword methods use later, so buildNoteTab() has to run before those have anything to show.
 * Controls hold no logic of their own: a click or menu choice is routed to an action method, a
 * star or cover call, or a maintenance job. Both builders do nothing when the document has no
 * window.
 */
#include "app/annotate/AlbumAnnotation.h"
#include "app/annotate/AnnotationKeys.h"
#include "app/annotate/DataSourceKeywordsList.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/edit/MaintenanceJobs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using namespace AnnotationKeys;

void AlbumAnnotation::buildNoteTab()
{
    AlbumWindow *window = document.docWindow();
    if (!window)
        return;
    // Created without a parent and handed to the window in the last line. The widgets below have
    // the tab as parent, so they are deleted with it.
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("noteTab"));
    auto *layout = new QVBoxLayout(tab);
    auto *top = new QHBoxLayout;
    auto *golden = new QToolButton(tab);
    golden->setObjectName(QStringLiteral("buttonGoldenStar"));
    golden->setText(QStringLiteral("\u2605"));
    golden->setToolTip(text("RemoveStar"));
    auto *gray = new QToolButton(tab);
    gray->setObjectName(QStringLiteral("buttonGrayStar"));
    gray->setText(QStringLiteral("\u2606"));
    gray->setToolTip(text("AddStar"));
    // Two buttons with fixed directions instead of one toggle: the filled star removes the mark,
    // the hollow one sets it.
    connect(golden, &QToolButton::clicked, this, [this] { markStar(false); });
    connect(gray, &QToolButton::clicked, this, [this] { markStar(true); });
    _buttonGoldenStar = golden;
    _buttonGrayStar = gray;
    _checkCoverPhoto = new QCheckBox(text("CoverPhoto"), tab);
    _checkCoverPhoto->setObjectName(QStringLiteral("checkCoverPhoto"));
    // clicked comes from the user alone, whereas toggled would also fire when code sets the box.
    // With no current item the click has already flipped the box, so checkCoverPhoto() is called
    // instead of setting a cover.
    connect(_checkCoverPhoto, &QCheckBox::clicked, this, [this](bool on) {
        if (document.currentItemID() > 0)
            setCoverPhoto(on);
        else
            checkCoverPhoto();
    });
    top->addWidget(golden);
    top->addWidget(gray);
    top->addStretch(1);
    top->addWidget(_checkCoverPhoto);
    layout->addLayout(top);

    _tableKeywords = new QTableView(tab);
    _tableKeywords->setObjectName(QStringLiteral("tableKeywords"));
    _listKeywords = new DataSourceKeywordsList(document, _tableKeywords);
    // The model has to be attached before the header is set up: a resize mode for a single column
    // needs that column to exist, and the header has no columns without a model.
    _tableKeywords->setModel(_listKeywords);
    _tableKeywords->horizontalHeader()->setSectionResizeMode(DataSourceKeywordsList::ColumnCheck,
                                                             QHeaderView::ResizeToContents);
    _tableKeywords->horizontalHeader()->setStretchLastSection(true);
    _tableKeywords->verticalHeader()->setVisible(false);
    _tableKeywords->setSelectionBehavior(QAbstractItemView::SelectRows);
    _tableKeywords->setSelectionMode(QAbstractItemView::SingleSelection);
    // The table is both source and target of drags, so keywords can be dragged within it. The
    // default action is a move, where Qt would otherwise propose a copy.
    _tableKeywords->setDragDropMode(QAbstractItemView::DragDrop);
    _tableKeywords->setDragEnabled(true);
    _tableKeywords->setAcceptDrops(true);
    _tableKeywords->setDropIndicatorShown(true);
    _tableKeywords->setDefaultDropAction(Qt::MoveAction);
    // Selects the row the model reports after a drop, so the buttons that work on the selected
    // keyword act on the one just dropped.
    connect(_listKeywords, &DataSourceKeywordsList::droppedAt, this,
            [this](int row) { _tableKeywords->selectRow(row); });
    // Double clicks in the other columns are ignored here, which leaves them to the table's own
    // handling.
    connect(_tableKeywords, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.column() == DataSourceKeywordsList::ColumnCheck)
            actionDoHighlightPhotosWithSelectedKeyword();
    });
    layout->addWidget(_tableKeywords, 1);

    auto *groups = new QHBoxLayout;
    _boxGroup = new QComboBox(tab);
    _boxGroup->setObjectName(QStringLiteral("boxFavoriteKeywordsGroup"));
    // Saving under a new name depends on this, because the name is typed into the box. Load and
    // Delete therefore also read text that may match no group.
    _boxGroup->setEditable(true);
    groups->addWidget(_boxGroup, 1);
    auto *segmentGroup = new QButtonGroup(tab);
    segmentGroup->setObjectName(QStringLiteral("segmentFavoriteKeywordsGroup"));
    const char *groupKeys[] = {"SaveGroup", "LoadGroup", "DeleteGroup"};
    // The index in groupKeys becomes the button's id, and the handler below tests that id: 1 is
    // LoadGroup and runs the load action. The order of the keys, the loop bound and the branches
    // have to change together.
    for (int i = 0; i < 3; ++i) {
        auto *button = new QToolButton(tab);
        button->setText(text(groupKeys[i]));
        segmentGroup->addButton(button, i);
        groups->addWidget(button);
    }
    connect(segmentGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (id == 0)
            actionSaveFavoriteKeywordsGroup();
        else if (id == 1)
            actionLoadFavoriteKeywordsGroup();
        else if (id == 2)
            actionDeleteFavoriteKeywordsGroup();
    });
    layout->addLayout(groups);
    auto *files = new QHBoxLayout;
    auto *segmentFile = new QButtonGroup(tab);
    segmentFile->setObjectName(QStringLiteral("segmentKeywordsFile"));
    // Ids are given by position here too. FindKeyword, id 2, is reached through the final else, so
    // a fourth button would start a search until it had a branch of its own.
    const char *fileKeys[] = {"ExportKeywords", "ImportKeywords", "FindKeyword"};
    for (int i = 0; i < 3; ++i) {
        auto *button = new QToolButton(tab);
        button->setText(text(fileKeys[i]));
        segmentFile->addButton(button, i);
        files->addWidget(button);
    }
    files->addStretch(1);
    connect(segmentFile, &QButtonGroup::idClicked, this, [this](int id) {
        if (id == 0)
            actionExportKeywordsFile();
        else if (id == 1)
            actionImportKeywordsFile();
        else
            actionDoHighlightPhotosWithSelectedKeyword();
    });
    layout->addLayout(files);
    window->setExtraPane(AlbumWindow::ExtraTabNote, tab);
}

// Describes both menus as tables of entries, which one helper turns into actions and separators in
// the order written.
void AlbumAnnotation::buildMenus()
{
    AlbumWindow *window = document.docWindow();
    if (!window)
        return;
    struct Entry
    {
        // A text key that text() turns into the title. Null makes the entry a separator.
        const char *titleKey;
        // Takes the annotation as its argument, so a pointer to a member function without
        // parameters fits as well as a lambda.
        std::function<void(AlbumAnnotation &)> run;
        // Empty unless given, and an empty sequence leaves the action without a shortcut.
        QKeySequence keys = {};
    };
    const auto menu = [this, window](const char *titleKey, std::initializer_list<Entry> entries) {
        QMenu *m = window->menuTitled(text(titleKey));
        for (const Entry &entry : entries) {
            // Has to come before the rest: a separator has neither a title to look up nor a
            // function to call.
            if (!entry.titleKey) {
                m->addSeparator();
                continue;
            }
            QAction *action = m->addAction(text(entry.titleKey));
            action->setShortcut(entry.keys);
            // The function is copied into the connection because the entries live only until the
            // helper call ends, while the action runs much later. With this as context, Qt drops
            // the connection when the annotation is destroyed.
            connect(action, &QAction::triggered, this, [this, run = entry.run] { run(*this); });
        }
    };
    // Makes the handler for one sort key and direction: arrange("File", false) gives a function
    // that calls doArrangePhotosByKey("File", false). The key is kept as a bare pointer, so it has
    // to be a string literal or something that lives as long as the menu.
    const auto arrange = [](const char *key, bool ascending) {
        return [key, ascending](AlbumAnnotation &a) {
            a.doArrangePhotosByKey(QLatin1String(key), ascending);
        };
    };
    // Plain actions are listed by member pointer. The maintenance jobs are free functions that
    // want the document, so they are wrapped in lambdas.
    menu("MenuAlbum",
         {{"CopyFilenamesToNotes", &AlbumAnnotation::actionCopyFilenamesToNotes},
          {"ReplaceNotes", &AlbumAnnotation::actionReplaceNotes},
          {nullptr, {}},
          {"RenameFilesByAppendingNumbers", &AlbumAnnotation::actionRenameFilesByAppendingNumbers},
          {"RenameFiles", &AlbumAnnotation::actionRenameFiles},
          {nullptr, {}},
          {"ArrangeByTime", arrange("CaptureDate", true)},
          {"ArrangeByTimeDesc", arrange("CaptureDate", false)},
          {"ArrangeByFile", arrange("File", true)},
          {"ArrangeByFileDesc", arrange("File", false)},
          {"ArrangeByFileType", arrange("DataType", true)},
          {nullptr, {}},
          {"HighlightNotedPhotos", &AlbumAnnotation::actionDoHighlightNotedPhotos},
          {"ShowNonPhotoFilesInFinder", &AlbumAnnotation::actionShowNonPhotoFilesInFinder},
          {nullptr, {}},
          {"CheckUpdatedFiles",
           [](AlbumAnnotation &a) { MaintenanceJobs::checkUpdatedFiles(a.document); }},
          {"AutoRotateWithEXIF",
           [](AlbumAnnotation &a) { MaintenanceJobs::autoRotateWithEXIF(a.document); }}});
    // markStar() takes the new state as an argument, so the two star entries wrap it with true and
    // false. Select All is the one entry here with a shortcut.
    menu("MenuPhoto",
         {{"SetNoteForSelectedPhotos", &AlbumAnnotation::actionSetNoteForSelectedPhotos},
          {"AppendNoteForSelectedPhotos", &AlbumAnnotation::actionAppendNoteForSelectedPhotos},
          {"GoToInfoURL", &AlbumAnnotation::actionGoToInfoURL},
          {"WhatIsInfoURL", &AlbumAnnotation::actionShowWhatIsInfoURL},
          {nullptr, {}},
          {"AddStar", [](AlbumAnnotation &a) { a.markStar(true); }},
          {"RemoveStar", [](AlbumAnnotation &a) { a.markStar(false); }},
          {nullptr, {}},
          {"SelectHighlightPhotos", &AlbumAnnotation::actionSelectHighlightPhotos},
          {"SelectStarPhotos", [](AlbumAnnotation &a) { a.actionSelectStarPhotos(); }},
          // A text field with the focus keeps Ctrl+A for its own text.
          {"SelectAllPhotos", &AlbumAnnotation::actionSelectAllPhotos, QKeySequence::SelectAll},
          {"InverseSelection", &AlbumAnnotation::actionInverseSelection},
          {nullptr, {}},
          {"ShowAllFilesInFinder", &AlbumAnnotation::actionShowAllFilesInFinder},
          {"ShowFilesInFinder", &AlbumAnnotation::actionShowFilesInFinder},
          {"ShowRawFilesInFinder", &AlbumAnnotation::actionShowRawFilesInFinder},
          {"ShowStereoFilesInFinder", &AlbumAnnotation::actionShowStereoFilesInFinder}});
}
