#include "app/annotate/AlbumAnnotation.h"

#include "app/MapsServices.h"
#include "app/annotate/DataSourceKeywordsList.h"
#include "app/annotate/KeywordOperations.h"
#include "app/annotate/NotePanels.h"
#include "app/document/AlbumModel.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ItemNoteFields.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/document/SharedKeywords.h"
#include "app/edit/MaintenanceJobs.h"
#include "app/edit/PhotoEdits.h"
#include "app/package/EditJournal.h"
#include "app/package/ImportNames.h"
#include "app/widgets/OVSSearchField.h"
#include "platform/Resources.h"
#include "platform/StopPoint.h"
#include "platform/WholeFile.h"
#include "platform/Worker.h"
#include "platform/Workspace.h"
#include "platform/ui/Alerts.h"
#include "platform/ui/Sheet.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"
#include "store/ImageFileOperations.h"
#include "store/PackagePaths.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kFile = QStringLiteral("File");
const QString kDescription = QStringLiteral("Description");
const QString kStar = QStringLiteral("Star");
const QString kCoverFile = QStringLiteral("CoverFile");

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

AlbumAnnotation::IconSetter &iconSetter()
{
    static AlbumAnnotation::IconSetter setter = [](const QString &package, const QString &icon) {
        return icon.isEmpty() ? Workspace::removeCustomIcon(package)
                              : Workspace::setCustomIcon(package, icon);
    };
    return setter;
}

// Texts compared as the search compares them: composed and case-folded.
QString folded(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C).toCaseFolded();
}

FileRenaming::ItemFiles filesOf(const DataListHandle &list, int itemID)
{
    return {itemID, list.getItemByID(kFile, itemID),
            list.getItemByID(QStringLiteral("RawFile"), itemID),
            list.getItemByID(QStringLiteral("VideoFile"), itemID),
            list.getItemByID(QStringLiteral("StereoFile"), itemID)};
}

} // namespace

void AlbumAnnotation::install()
{
    AlbumPanes::registerPane(QStringLiteral("Annotation"),
                             [](OVSDocument &document, AlbumPanes &panes) {
                                 if (!of(document))
                                     new AlbumAnnotation(document, panes);
                             });
    const auto command = [](void (AlbumAnnotation::*run)()) {
        return [run](OVSDocument &document, AlbumPanes &) -> std::function<void()> {
            QPointer<OVSDocument> album(&document);
            return [album, run] {
                if (AlbumAnnotation *annotation = album ? of(*album) : nullptr)
                    (annotation->*run)();
            };
        };
    };
    AlbumPanes::registerCommand(TBCommand::AddStar, [](OVSDocument &document, AlbumPanes &) {
        QPointer<OVSDocument> album(&document);
        return std::function<void()>([album] {
            if (AlbumAnnotation *annotation = album ? of(*album) : nullptr)
                annotation->markStar(true);
        });
    });
    AlbumPanes::registerCommand(TBCommand::RemoveStar, [](OVSDocument &document, AlbumPanes &) {
        QPointer<OVSDocument> album(&document);
        return std::function<void()>([album] {
            if (AlbumAnnotation *annotation = album ? of(*album) : nullptr)
                annotation->markStar(false);
        });
    });
    AlbumPanes::registerCommand(TBCommand::RevealFile,
                                command(&AlbumAnnotation::actionShowAllFilesInFinder));
    AlbumPanes::registerCommand(
        TBCommand::ArrangeByCaptureTime, [](OVSDocument &document, AlbumPanes &) {
            QPointer<OVSDocument> album(&document);
            return std::function<void()>([album] {
                if (AlbumAnnotation *a = album ? of(*album) : nullptr)
                    a->doArrangePhotosByKey(QStringLiteral("CaptureDate"), true);
            });
        });
}

AlbumAnnotation *AlbumAnnotation::of(OVSDocument &document)
{
    AlbumPanes *panes = AlbumPanes::of(document);
    return panes ? panes->findChild<AlbumAnnotation *>(QString(), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

void AlbumAnnotation::setIconSetter(IconSetter setter)
{
    iconSetter() = std::move(setter);
}

AlbumAnnotation::AlbumAnnotation(OVSDocument &document, AlbumPanes &panes)
    : QObject(&panes), document(document), panes(panes)
{
    AlbumWindow *window = document.docWindow();
    panelNoteEdit = new NoteEditPanel(window);
    panelNoteReplace = new NoteReplacePanel(window);
    panelNoteReplace->setWindowTitle(text("ReplaceNotes"));
    panelFileRename = new NoteReplacePanel(window);
    panelFileRename->setObjectName(QStringLiteral("panelFileRename"));
    panelFileRename->setWindowTitle(text("RenameFiles"));
    panelFileRenameByAppendingNumbers = new FileRenamePanel(window);
    buildNoteTab();
    buildMenus();
    connect(&panes, &AlbumPanes::starNeedsRefresh, this, &AlbumAnnotation::checkStar);
    connect(&panes, &AlbumPanes::coverPhotoNeedsRefresh, this, &AlbumAnnotation::checkCoverPhoto);
    connect(&panes, &AlbumPanes::keywordsNeedRefresh, this, &AlbumAnnotation::refreshKeywords);
    connect(&document.model(), &AlbumModel::currentItemChanged, this, [this] {
        checkStar();
        checkCoverPhoto();
        refreshKeywords();
    });
    connect(&document.model(), &AlbumModel::selectionChanged, this,
            &AlbumAnnotation::refreshKeywords);
    if (window && window->fieldSearch()) {
        OVSSearchField *field = window->fieldSearch();
        connect(field, &QLineEdit::returnPressed, this, &AlbumAnnotation::actionSearch);
        connect(field, &QLineEdit::textChanged, this, [this](const QString &typed) {
            if (typed.isEmpty())
                actionSearch();
        });
    }
    listFavoriteKeywordsGroup();
    checkStar();
    checkCoverPhoto();
}

bool AlbumAnnotation::refused()
{
    return document.isReadOnly() || !document.dataListHandle() || document.refusedAsBusy();
}

QList<int> AlbumAnnotation::allItems() const
{
    QList<int> ids;
    const int count = document.dataListHandle() ? document.dataListHandle()->getItemCount() : 0;
    for (int id = 1; id <= count; ++id)
        ids.append(id);
    return ids;
}

QList<int> AlbumAnnotation::selectionOrAll() const
{
    const QList<int> selection = document.selectedItems();
    return selection.size() > 1 ? selection : allItems();
}

QList<int> AlbumAnnotation::rangeItems(int range) const
{
    return range == 1 ? document.selectedItems() : allItems();
}

// Notes.

void AlbumAnnotation::actionCopyFilenamesToNotes()
{
    if (refused())
        return;
    const bool forSelection = document.selectedItems().size() > 1;
    Alerts::Spec spec;
    spec.title = text("CopyFilenamesToNotes");
    spec.message =
        forSelection
            ? text("MessageCopyFilenamesToNotesForSelection").arg(document.selectedItems().size())
            : text("MessageCopyFilenamesToNotesForAll");
    spec.buttons = {text("Yes"), text("No")};
    QPointer<AlbumAnnotation> self(this);
    Alerts::beginSheet(spec, document.docWindow(), [self](int code) {
        if (self && code == 0)
            self->copyFilenamesToNotes();
    });
}

void AlbumAnnotation::copyFilenamesToNotes()
{
    if (refused() || document.dataListHandle()->getItemCount() == 0)
        return;
    const QList<int> ids = selectionOrAll();
    if (ids.isEmpty())
        return QApplication::beep();
    document.noteFields().writeBack();
    DataListHandle &list = *document.dataListHandle();
    for (int id : ids) {
        QString name = QFileInfo(list.getItemByID(kFile, id)).completeBaseName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot > 0 && IsImageFile(name))
            name = name.left(dot);
        list.setItemToValueByID(kDescription, name, id);
    }
    document.noteFields().showCurrentItem();
    panes.refreshExtra();
    document.updateChangeCount(OVSDocument::ChangeDone);
}

void AlbumAnnotation::setNoteOfItems(const QList<int> &itemIDs, const QString &note, bool append)
{
    if (refused())
        return;
    if (itemIDs.isEmpty())
        return QApplication::beep();
    // The drawer goes back into its own item first, and is shown again from the list after, so
    // a current item outside the set gets nothing.
    document.noteFields().writeBack();
    DataListHandle &list = *document.dataListHandle();
    for (int id : itemIDs)
        list.setItemToValueByID(kDescription,
                                append ? list.getItemByID(kDescription, id) + note : note, id);
    document.noteFields().showCurrentItem();
    document.updateChangeCount(OVSDocument::ChangeDone);
}

void AlbumAnnotation::actionSetNoteForSelectedPhotos()
{
    if (refused())
        return;
    AlbumWindow *window = document.docWindow();
    const QString note = window ? window->textItemDescription()->toPlainText() : QString();
    QPointer<AlbumAnnotation> self(this);
    panelNoteEdit->showTitle(
        text("SetNoteForSelectedPhotos"), text("MessageSetNoteForSelectedPhotos"), note, window,
        [self](std::optional<QString> edited) {
            if (self && edited)
                self->setNoteOfItems(self->document.selectedItems(), *edited, false);
        });
}

void AlbumAnnotation::actionAppendNoteForSelectedPhotos()
{
    if (refused())
        return;
    QPointer<AlbumAnnotation> self(this);
    panelNoteEdit->showTitle(
        text("AppendNoteForSelectedPhotos"), text("MessageAppendNoteForSelectedPhotos"), QString(),
        document.docWindow(), [self](std::optional<QString> edited) {
            if (self && edited)
                self->setNoteOfItems(self->document.selectedItems(), *edited, true);
        });
}

void AlbumAnnotation::replaceInNotes(const QList<int> &itemIDs, const QString &find,
                                     const QString &replace, bool ignoreCase)
{
    if (refused() || document.dataListHandle()->getItemCount() == 0)
        return;
    if (itemIDs.isEmpty() || find.isEmpty())
        return QApplication::beep();
    document.noteFields().writeBack();
    DataListHandle &list = *document.dataListHandle();
    for (int id : itemIDs) {
        const QString note = list.getItemByID(kDescription, id);
        const QString changed = FileRenaming::replaceAll(note, find, replace, ignoreCase);
        if (changed != note)
            list.setItemToValueByID(kDescription, changed, id);
    }
    document.noteFields().showCurrentItem();
    document.updateChangeCount(OVSDocument::ChangeDone);
}

void AlbumAnnotation::actionReplaceNotes()
{
    if (refused())
        return;
    QPointer<AlbumAnnotation> self(this);
    panelNoteReplace->showPanel(document.docWindow(), [self](std::optional<ReplaceSettings> s) {
        if (self && s)
            self->replaceInNotes(self->rangeItems(s->range), s->find, s->replace, s->ignoreCase);
    });
}

void AlbumAnnotation::actionGoToInfoURL()
{
    AlbumWindow *window = document.docWindow();
    const QUrl url(window ? window->textItemInfoURL()->text().trimmed() : QString());
    const QString scheme = url.scheme().toLower();
    if (url.isEmpty() || !url.isValid() || (scheme != u"http" && scheme != u"https"))
        return QApplication::beep();
    Workspace::openURL(url);
}

void AlbumAnnotation::actionShowWhatIsInfoURL()
{
    Alerts::beginSheet(
        {Alerts::Style::Informational, text("InfoURL"), text("MessageInfoURL"), {text("OK")}},
        document.docWindow());
}

// Renames.

QString AlbumAnnotation::patternNameOf(const QString &prefix, const QString &suffix, int indexType,
                                       const FileRenaming::ItemFiles &item, int k,
                                       const QString &captureDate, const QString &photos)
{
    const QString name = FileRenaming::patternName(
        prefix, FileRenaming::indexPart(indexType, k, captureDate), suffix, item.file);
    return FileRenaming::isSingleNameComponent(name) ? DestinationFileName(photos, name, true)
                                                     : name;
}

void AlbumAnnotation::actionRenameFilesByAppendingNumbers()
{
    if (refused())
        return;
    FileRenamePanel *panel = panelFileRenameByAppendingNumbers;
    panel->setTitleLable(document.selectedItems().size() > 1 ? text("TitleRenameFilesForSelection")
                                                             : text("TitleRenameFilesForAll"));
    QPointer<AlbumAnnotation> self(this);
    panel->showPanel(document.docWindow(), [self](std::optional<RenamePattern> pattern) {
        if (!self || !pattern || self->refused() ||
            self->document.dataListHandle()->getItemCount() == 0)
            return;
        const QList<int> ids = self->selectionOrAll();
        if (ids.isEmpty())
            return QApplication::beep();
        self->startRenames(
            ids,
            [p = *pattern](const FileRenaming::ItemFiles &item, int k, const QString &date,
                           const QString &photos) {
                return patternNameOf(p.namePrefix, p.nameSuffix, p.indexType, item, k, date,
                                     photos);
            },
            self->panelFileRenameByAppendingNumbers->windowTitle());
    });
}

void AlbumAnnotation::actionRenameFiles()
{
    if (refused())
        return;
    QPointer<AlbumAnnotation> self(this);
    panelFileRename->showPanel(document.docWindow(), [self](std::optional<ReplaceSettings> s) {
        if (!self || !s || self->refused() || self->document.dataListHandle()->getItemCount() == 0)
            return;
        const QList<int> ids = self->rangeItems(s->range);
        if (ids.isEmpty() || s->find.isEmpty())
            return QApplication::beep();
        self->startRenames(ids, [s = *s](const FileRenaming::ItemFiles &item, int, const QString &,
                                         const QString &) {
            return FileRenaming::replaceAll(item.file, s.find, s.replace, s.ignoreCase);
        });
    });
}

bool AlbumAnnotation::renameFileOfItem(int itemID, const QString &newName)
{
    if (refused() || !document.dataListHandle()->getItemByID(itemID))
        return false;
    DataListHandle &list = *document.dataListHandle();
    const AlbumFolders folders = AlbumFolders::forPackage(document.fileName());
    const std::shared_ptr<EditJournal> journal = PhotoEdits::journalForJob(document, folders, 1);
    if (!journal)
        return false;
    const FileRenaming::RenameOutcome outcome =
        FileRenaming::renameItemFiles(folders, filesOf(list, itemID), newName, journal.get());
    if (!outcome.anyMoved())
        return false;
    FileRenaming::applyOutcome(list, outcome);
    document.noteFields().followRenames();
    document.updateChangeCount(OVSDocument::ChangeDone);
    // The file has moved: a list that cannot follow it is said, and the album stays changed.
    document.saveDocument();
    return true;
}

bool AlbumAnnotation::startRenames(const QList<int> &itemIDs, NameOf nameOf,
                                   const QString &reportTitle)
{
    if (refused())
        return false;
    const DataListHandle &list = *document.dataListHandle();
    QList<FileRenaming::ItemFiles> items;
    QStringList dates;
    for (int id : itemIDs) {
        items.append(filesOf(list, id));
        dates.append(list.getItemByID(QStringLiteral("CaptureDate"), id));
    }
    const AlbumFolders folders = AlbumFolders::forPackage(document.fileName());
    const std::shared_ptr<EditJournal> journal =
        PhotoEdits::journalForJob(document, folders, size_t(items.size()));
    if (!journal)
        return false;
    const QString coverBefore = list.getHead(kCoverFile);
    QPointer<AlbumAnnotation> self(this);
    QPointer<OVSDocument> album(&document);
    return document.startJob(
        QStringLiteral("Processing"),
        [items, dates, folders, nameOf, album, journal](const QVariant &, Worker &,
                                                        JobProgress &progress) -> QVariant {
            progress.setMaximum(int(items.size()));
            int moved = 0;
            QList<FileRenaming::RenameOutcome> pending;
            QElapsedTimer sinceSave;
            sinceSave.start();
            const auto hand = [&](bool save) {
                progress.changeDataList([&](DataListHandle &list) {
                    for (const FileRenaming::RenameOutcome &outcome : pending)
                        FileRenaming::applyOutcome(list, outcome);
                    if (album && !pending.isEmpty()) {
                        album->updateChangeCount(OVSDocument::ChangeDone);
                        if (save)
                            album->saveDataList();
                    }
                });
                pending.clear();
            };
            for (int i = 0; i < items.size(); ++i) {
                if (progress.isCancelled() || !journal->failure().isEmpty())
                    break;
                const QString name = nameOf(items.at(i), i + 1, dates.at(i), folders.photos);
                FileRenaming::RenameOutcome outcome =
                    FileRenaming::renameItemFiles(folders, items.at(i), name, journal.get());
                StopPoint::reach("rename-moved");
                if (outcome.anyMoved()) {
                    ++moved;
                    pending.append(std::move(outcome));
                }
                progress.setValue(i + 1);
                if (pending.size() >= 256 || sinceSave.elapsed() >= 1000) {
                    const bool save = sinceSave.elapsed() >= 1000;
                    hand(save);
                    if (save)
                        sinceSave.restart();
                }
            }
            hand(false);
            return QVariantList{moved, journal->failure()};
        },
        {},
        [self, reportTitle](const QVariant &result) {
            const QVariantList outcome = result.toList();
            if (self && outcome.size() == 2)
                self->endOfRenames(outcome[0].toInt(), outcome[1].toString(),
                                   reportTitle.isEmpty() ? self->panelFileRename->windowTitle()
                                                         : reportTitle);
        },
        [self, coverBefore] {
            if (!self)
                return;
            // The package icon names the cover's picture file, which has just moved.
            const QString cover = self->document.dataListHandle()->getHead(kCoverFile);
            if (!cover.isEmpty() && cover != coverBefore)
                self->pointPackageIconAt(cover);
            self->panes.refreshExtra();
            self->document.maps().webMapUpdateAllMarkers();
        });
}

void AlbumAnnotation::endOfRenames(int count, const QString &failure, const QString &title)
{
    document.noteFields().followRenames();
    _lastRenamed = count;
    if (!failure.isEmpty())
        return PhotoEdits::reportStopped(document, count, failure);
    if (count <= 0)
        return;
    Alerts::beginSheet(
        {Alerts::Style::Informational, title, text("MessageRenameFiles").arg(count), {text("OK")}},
        document.docWindow());
}

// Stars and cover.

void AlbumAnnotation::markStar(bool star)
{
    if (refused() || document.currentItemID() <= 0 ||
        document.dataListHandle()->getItemCount() == 0)
        return;
    QList<int> ids;
    const int tab = document.indexOfSelectedMainTab();
    if (tab == AlbumWindow::MainTabBrowser && !document.selectedItems().isEmpty())
        ids = document.selectedItems();
    else if (tab == AlbumWindow::MainTabBrowser || tab == AlbumWindow::MainTabSingleItem)
        ids = {document.currentItemID()};
    if (ids.isEmpty())
        return;
    DataListHandle &list = *document.dataListHandle();
    TBBrowser *browser = panes.browser();
    for (int id : ids) {
        list.setItemToValueByID(kStar, star ? QStringLiteral("1") : QStringLiteral("0"), id);
        if (browser)
            browser->setItemStar(star, id);
    }
    if (browser)
        browser->redraw();
    checkStar();
    document.updateChangeCount(OVSDocument::ChangeDone);
}

void AlbumAnnotation::checkStar()
{
    if (!_buttonGoldenStar || !document.dataListHandle())
        return;
    const bool starred = document.currentItemID() > 0 &&
                         DataListHandle::leadingInteger(document.getCurrentItem(kStar)) != 0;
    _buttonGoldenStar->setVisible(starred);
    _buttonGrayStar->setVisible(!starred);
}

void AlbumAnnotation::setCoverPhoto(bool cover)
{
    if (refused() || document.currentItemID() <= 0)
        return;
    DataListHandle &list = *document.dataListHandle();
    const QString package = document.fileName();
    if (cover) {
        const QString file = document.getCurrentItem(kFile);
        list.setHeadToValue(kCoverFile, file);
        pointPackageIconAt(file);
    } else {
        list.setHeadToValue(kCoverFile, QString());
        iconSetter()(package, QString());
    }
    checkCoverPhoto();
    document.updateChangeCount(OVSDocument::ChangeDone);
}

void AlbumAnnotation::pointPackageIconAt(const QString &file)
{
    const QString package = document.fileName();
    const AlbumFolders folders = AlbumFolders::forPackage(package);
    QString icon;
    if (FileRenaming::isSingleNameComponent(file))
        icon = QFileInfo::exists(folders.previewOf(file)) ? folders.previewOf(file)
                                                          : folders.thumbnailOf(file);
    if (!icon.isEmpty() && !PackagePaths::leadsOut(icon, package))
        iconSetter()(package, icon);
}

void AlbumAnnotation::checkCoverPhoto()
{
    if (!_checkCoverPhoto || !document.dataListHandle())
        return;
    const QString file = document.getCurrentItem(kFile);
    const bool cover = document.currentItemID() > 0 && !file.isEmpty() &&
                       file == document.dataListHandle()->getHead(kCoverFile);
    const QSignalBlocker blocker(_checkCoverPhoto);
    _checkCoverPhoto->setChecked(cover);
}

// Highlight and selection.

void AlbumAnnotation::actionDoHighlightNotedPhotos()
{
    if (refused() || !panes.browser())
        return;
    QList<int> noted;
    const DataListHandle &list = *document.dataListHandle();
    for (int id = list.getItemCount(); id >= 1; --id)
        if (!list.getItemByID(kDescription, id).isEmpty())
            noted.append(id);
    if (noted.isEmpty()) {
        panes.browser()->setAllItemsLightless(false);
        document.setHighLightedCount(0);
        QApplication::beep();
        panes.refreshMain();
        panes.refreshNumberLabel();
        return;
    }
    if (document.indexOfSelectedMainTab() != AlbumWindow::MainTabMap)
        document.switchMainTab(AlbumWindow::MainTabBrowser);
    panes.setHighlightItems(noted);
}

void AlbumAnnotation::actionSelectHighlightPhotos()
{
    TBBrowser *browser = panes.browser();
    if (refused() || !browser)
        return;
    for (int id : allItems())
        browser->setCellSelected(!browser->isItemLightlessbyID(id), id);
    browser->redraw();
    panes.didSelectItemsInTBView(*browser);
}

void AlbumAnnotation::actionSelectStarPhotos(bool fromUser)
{
    TBBrowser *browser = panes.browser();
    if ((fromUser && refused()) || !browser || !document.dataListHandle())
        return;
    const DataListHandle &list = *document.dataListHandle();
    for (int id : allItems())
        browser->setCellSelected(list.getItemByID(kStar, id).trimmed().toInt() == 1, id);
    browser->redraw();
    panes.didSelectItemsInTBView(*browser);
}

void AlbumAnnotation::actionSelectAllPhotos()
{
    TBBrowser *browser = panes.browser();
    if (refused() || !browser)
        return;
    for (int id : allItems())
        browser->setCellSelected(true, id);
    browser->redraw();
    panes.didSelectItemsInTBView(*browser);
}

void AlbumAnnotation::actionInverseSelection()
{
    TBBrowser *browser = panes.browser();
    if (refused() || !browser)
        return;
    for (int id : allItems())
        browser->selectCellByID(id, Qt::ControlModifier);
    browser->redraw();
    panes.didSelectItemsInTBView(*browser);
}

// Keywords.

void AlbumAnnotation::refreshKeywords()
{
    if (_listKeywords)
        _listKeywords->refresh();
}

void AlbumAnnotation::listFavoriteKeywordsGroup()
{
    if (!_boxGroup || !document.controller())
        return;
    const QSignalBlocker blocker(_boxGroup);
    _boxGroup->clear();
    _boxGroup->addItems(KeywordOperations::groupNames(document.controller()->keywordsGroup()));
    _boxGroup->addItem(QString());
}

void AlbumAnnotation::reloadGroupBoxes()
{
    if (!document.controller())
        return;
    for (OVSDocument *album : document.controller()->documents())
        if (AlbumAnnotation *annotation = album ? of(*album) : nullptr) {
            annotation->listFavoriteKeywordsGroup();
            annotation->_boxGroup->setCurrentIndex(annotation->_boxGroup->count() - 1);
        }
}

void AlbumAnnotation::writeGroups()
{
    if (document.controller() && !document.controller()->sharedKeywords().writeKeywordsGroup())
        Alerts::beginSheet({Alerts::Style::Critical,
                            text("FavoriteKeywordsGroup"),
                            text("MessageCannotWriteKeywordsGroup"),
                            {text("OK")}},
                           document.docWindow());
}

void AlbumAnnotation::actionSaveFavoriteKeywordsGroup()
{
    if (refused() || !document.controller())
        return;
    const QString name = _boxGroup->currentText();
    const auto critical = [this](const char *key) {
        Alerts::beginSheet(
            {Alerts::Style::Critical, text("FavoriteKeywordsGroup"), text(key), {text("OK")}},
            document.docWindow());
    };
    if (name.isEmpty())
        return critical("MessageNameNewFavoriteKeywordsGroup");
    const KeywordOperations::SaveResult result = KeywordOperations::saveGroup(
        document.controller()->keywordsGroup(), name, document.keywords());
    if (result == KeywordOperations::SaveResult::Refused)
        return critical("MessageEmptyFavoriteKeywordsGroup");
    writeGroups();
    if (result == KeywordOperations::SaveResult::Appended)
        reloadGroupBoxes();
    listFavoriteKeywordsGroup();
    _boxGroup->setCurrentText(name);
    Alerts::beginSheet({Alerts::Style::Informational,
                        text("FavoriteKeywordsGroup"),
                        text("MessageSavedIntoFavoriteKeywordsGroup").arg(name),
                        {text("OK")}},
                       document.docWindow());
}

void AlbumAnnotation::actionLoadFavoriteKeywordsGroup()
{
    if (refused() || !document.controller())
        return;
    const QString name = _boxGroup->currentText();
    const std::optional<QStringList> keywords =
        KeywordOperations::groupKeywords(document.controller()->keywordsGroup(), name);
    if (name.isEmpty() || !keywords)
        return;
    QPointer<AlbumAnnotation> self(this);
    const auto replace = [self, keywords = *keywords](const QList<int> &losing) {
        if (!self || self->refused())
            return;
        self->document.noteFields().writeBack();
        KeywordOperations::replaceWithKeywords(self->document.keywords(),
                                               *self->document.dataListHandle(), keywords, losing);
        self->document.updateChangeCount(OVSDocument::ChangeDone);
        self->refreshKeywords();
    };
    Alerts::beginSheet(
        {Alerts::Style::Warning,
         text("FavoriteKeywordsGroup"),
         text("MessageMergeOrReplace").arg(name),
         {text("Replace"), text("Cancel"), text("Merge")}},
        document.docWindow(), [self, name, keywords = *keywords, replace](int code) {
            if (!self || self->refused())
                return;
            if (code == 2) {
                KeywordOperations::mergeKeywords(self->document.keywords(), keywords);
                self->document.updateChangeCount(OVSDocument::ChangeDone);
                self->refreshKeywords();
                return;
            }
            if (code != 0)
                return;
            const QList<int> losing =
                KeywordOperations::itemsLosingKeywords(*self->document.dataListHandle(), keywords);
            if (losing.isEmpty())
                return replace({});
            Alerts::beginSheet({Alerts::Style::Warning,
                                text("FavoriteKeywordsGroup"),
                                text("MessageContinueToReplace").arg(name),
                                {text("Continue"), text("Cancel")}},
                               self->document.docWindow(), [replace, losing](int again) {
                                   if (again == 0)
                                       replace(losing);
                               });
        });
}

void AlbumAnnotation::actionDeleteFavoriteKeywordsGroup()
{
    if (refused() || !document.controller() || document.controller()->keywordsGroup().isEmpty())
        return;
    const QString name = _boxGroup->currentText();
    if (name.isEmpty())
        return;
    QPointer<AlbumAnnotation> self(this);
    Alerts::beginSheet({Alerts::Style::Warning,
                        text("FavoriteKeywordsGroup"),
                        text("MessageDeleteFavoriteKeywordsGroup").arg(name),
                        {text("Delete"), text("Cancel")}},
                       document.docWindow(), [self, name](int code) {
                           if (!self || code != 0 || !self->document.controller())
                               return;
                           if (KeywordOperations::deleteGroup(
                                   self->document.controller()->keywordsGroup(), name)) {
                               self->writeGroups();
                               self->reloadGroupBoxes();
                           }
                           self->listFavoriteKeywordsGroup();
                           self->_boxGroup->setCurrentIndex(self->_boxGroup->count() - 1);
                       });
}

void AlbumAnnotation::exportKeywordsTo(const QString &path)
{
    if (!WholeFile::writeFile(path, KeywordOperations::keywordFileText(document.keywords())))
        Alerts::beginSheet({Alerts::Style::Critical,
                            text("ExportKeywordsToFile"),
                            text("MessageCannotWriteKeywordsFile").arg(path),
                            {text("OK")}},
                           document.docWindow());
}

void AlbumAnnotation::importKeywordsFrom(const QString &path)
{
    if (refused())
        return;
    QString why;
    const std::optional<QStringList> lines = KeywordOperations::readKeywordFile(path, &why);
    if (!lines) {
        Alerts::beginSheet({Alerts::Style::Critical,
                            text("ImportKeywordsFromFile"),
                            text("MessageCannotReadKeywordsFile").arg(path, why),
                            {text("OK")}},
                           document.docWindow());
        return;
    }
    KeywordOperations::importKeywords(document.keywords(), *lines);
    refreshKeywords();
    document.updateChangeCount(OVSDocument::ChangeDone);
}

void AlbumAnnotation::actionExportKeywordsFile()
{
    if (refused())
        return;
    auto *dialog = new QFileDialog(document.docWindow(), text("ExportKeywordsToFile"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(QStringLiteral("*.txt"));
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<AlbumAnnotation> self(this);
    Sheet::connectAnswer(dialog, &QFileDialog::fileSelected, this, [self](const QString &path) {
        if (self)
            self->exportKeywordsTo(path);
    });
    dialog->open();
}

void AlbumAnnotation::actionImportKeywordsFile()
{
    if (refused())
        return;
    auto *dialog = new QFileDialog(document.docWindow(), text("ImportKeywordsFromFile"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("*.txt"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<AlbumAnnotation> self(this);
    Sheet::connectAnswer(dialog, &QFileDialog::fileSelected, this, [self](const QString &path) {
        if (self)
            self->importKeywordsFrom(path);
    });
    dialog->open();
}

void AlbumAnnotation::actionDoHighlightPhotosWithSelectedKeyword()
{
    AlbumWindow *window = document.docWindow();
    if (!_tableKeywords || !window)
        return;
    const QModelIndexList rows =
        _tableKeywords->selectionModel()->selectedRows(DataSourceKeywordsList::ColumnKeyword);
    if (rows.isEmpty())
        return;
    window->fieldSearch()->setText(document.keywords().value(rows.first().row()));
    actionSearch();
}

// Search, arrange, file manager.

FoundItems AlbumAnnotation::findText(const DataListHandle &list, const QString &text)
{
    const QString needle = folded(text);
    FoundItems found;
    found.matched = QList<bool>(list.getItemCount(), false);
    const QString keys[] = {kDescription, QStringLiteral("Keywords"), kFile};
    for (int id = list.getItemCount(); id >= 1; --id) {
        for (const QString &key : keys) {
            const QString value = list.getItemByID(key, id);
            if (!value.isEmpty() && folded(value).contains(needle)) {
                found.matched[id - 1] = true;
                ++found.count;
                found.lowest = id;
                break;
            }
        }
    }
    return found;
}

void AlbumAnnotation::actionSearch()
{
    AlbumWindow *window = document.docWindow();
    TBBrowser *browser = panes.browser();
    if (refused() || !window || !browser)
        return;
    const QString needle = folded(window->fieldSearch()->text());
    document.setHighLightedCount(0);
    if (needle.isEmpty()) {
        browser->setAllItemsLightless(false);
        panes.refreshMain();
        panes.refreshNumberLabel();
        return;
    }
    const FoundItems found = findText(*document.dataListHandle(), needle);
    for (int id = int(found.matched.size()); id >= 1; --id)
        browser->setItemLightless(!found.matched[id - 1], id);
    const int count = found.count;
    const int lowest = found.lowest;
    document.setHighLightedCount(count);
    if (count == 0) {
        browser->setAllItemsLightless(false);
        QApplication::beep();
    } else {
        if (document.indexOfSelectedMainTab() != AlbumWindow::MainTabMap)
            document.switchMainTab(AlbumWindow::MainTabBrowser);
        browser->gotoTop();
        browser->showItemByID(lowest);
    }
    panes.refreshMain();
    panes.refreshNumberLabel();
}

void AlbumAnnotation::doArrangePhotosByKey(const QString &key, bool ascending)
{
    if (refused())
        return;
    const QString name = LocalizedString(key);
    QPointer<AlbumAnnotation> self(this);
    Alerts::beginSheet({Alerts::Style::Warning,
                        text("ArrangePhotos").arg(name),
                        text("MessageArrangePhotos").arg(name),
                        {text("Yes"), text("No")}},
                       document.docWindow(), [self, key, ascending](int code) {
                           if (self && code == 0)
                               self->arrangePhotosByKey(key, ascending);
                       });
}

void AlbumAnnotation::arrangePhotosByKey(const QString &key, bool ascending)
{
    if (refused())
        return;
    document.noteFields().writeBack();
    DataListHandle &list = *document.dataListHandle();
    list.sortItemsByKeyAscending(key, ascending);
    document.updateChangeCount(OVSDocument::ChangeDone);
    document.model().noteItemsChanged();
    document.maps().webMapUpdateAllMarkers();
    if (list.getItemCount() > 0) {
        document.setCurrentItem(1);
        panes.refreshNumberLabel();
        panes.refreshCalendarHighlight();
        panes.refreshExtra();
        panes.refreshMain();
        if (TBBrowser *browser = panes.browser())
            browser->gotoTop();
    }
    document.switchMainTab(AlbumWindow::MainTabBrowser);
}

void AlbumAnnotation::actionShowFilesInFinder()
{
    if (document.isBusyNow() || document.currentItemID() <= 0)
        return;
    const QString file = document.getCurrentItem(kFile);
    if (FileRenaming::isSingleNameComponent(file))
        Workspace::revealFile(
            QDir(AlbumFolders::forPackage(document.fileName()).photos).filePath(file));
}

void AlbumAnnotation::showSideFile(const QString &folder, const QString &file,
                                   const char *noFolderKey, const char *messageKey)
{
    if (!QFileInfo(folder).isDir()) {
        Alerts::beginSheet(
            {Alerts::Style::Informational, text(noFolderKey), text(messageKey), {text("OK")}},
            document.docWindow());
        return;
    }
    if (file.isEmpty() || !FileRenaming::isSingleNameComponent(file))
        Workspace::openFile(folder);
    else
        Workspace::revealFile(QDir(folder).filePath(file));
}

void AlbumAnnotation::actionShowRawFilesInFinder()
{
    if (document.isBusyNow() || document.currentItemID() <= 0)
        return;
    showSideFile(AlbumFolders::forPackage(document.fileName()).raw,
                 document.getCurrentItem(QStringLiteral("RawFile")), "NoRawFile",
                 "MessageNoRawFile");
}

void AlbumAnnotation::actionShowStereoFilesInFinder()
{
    if (document.isBusyNow() || document.currentItemID() <= 0)
        return;
    showSideFile(AlbumFolders::forPackage(document.fileName()).stereo,
                 document.getCurrentItem(QStringLiteral("StereoFile")), "NoStereoFile",
                 "MessageNoStereoFile");
}

void AlbumAnnotation::actionShowNonPhotoFilesInFinder()
{
    if (document.isBusyNow())
        return;
    const QString folder = AlbumFolders::forPackage(document.fileName()).nonPhoto;
    const QString clip = document.currentItemID() > 0
                             ? document.getCurrentItem(QStringLiteral("VideoFile"))
                             : QString();
    const auto show = [folder, clip] {
        if (clip.isEmpty() || !FileRenaming::isSingleNameComponent(clip))
            Workspace::openFile(folder);
        else
            Workspace::revealFile(QDir(folder).filePath(clip));
    };
    if (QFileInfo(folder).isDir())
        return show();
    QDir().mkpath(folder);
    Alerts::beginSheet({Alerts::Style::Informational,
                        text("Non-PhotoFiles"),
                        text("MessageNon-PhotoFiles"),
                        {text("Go")}},
                       document.docWindow(), [show](int) { show(); });
}

void AlbumAnnotation::actionShowAllFilesInFinder()
{
    if (document.isBusyNow() || document.currentItemID() <= 0)
        return;
    actionShowFilesInFinder();
    switch (panes.getDataTypeOfCurrentItem()) {
    case ItemDataTypeVideo:
        actionShowNonPhotoFilesInFinder();
        break;
    case ItemDataTypeStereo:
        actionShowStereoFilesInFinder();
        break;
    case ItemDataTypeRaw:
        actionShowRawFilesInFinder();
        break;
    default:
        break;
    }
}

// The note tab and the menus.

void AlbumAnnotation::buildNoteTab()
{
    AlbumWindow *window = document.docWindow();
    if (!window)
        return;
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
    connect(golden, &QToolButton::clicked, this, [this] { markStar(false); });
    connect(gray, &QToolButton::clicked, this, [this] { markStar(true); });
    _buttonGoldenStar = golden;
    _buttonGrayStar = gray;
    _checkCoverPhoto = new QCheckBox(text("CoverPhoto"), tab);
    _checkCoverPhoto->setObjectName(QStringLiteral("checkCoverPhoto"));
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
    _tableKeywords->setModel(_listKeywords);
    _tableKeywords->horizontalHeader()->setSectionResizeMode(DataSourceKeywordsList::ColumnCheck,
                                                             QHeaderView::ResizeToContents);
    _tableKeywords->horizontalHeader()->setStretchLastSection(true);
    _tableKeywords->verticalHeader()->setVisible(false);
    _tableKeywords->setSelectionBehavior(QAbstractItemView::SelectRows);
    _tableKeywords->setSelectionMode(QAbstractItemView::SingleSelection);
    _tableKeywords->setDragDropMode(QAbstractItemView::DragDrop);
    _tableKeywords->setDragEnabled(true);
    _tableKeywords->setAcceptDrops(true);
    _tableKeywords->setDropIndicatorShown(true);
    _tableKeywords->setDefaultDropAction(Qt::MoveAction);
    connect(_listKeywords, &DataSourceKeywordsList::droppedAt, this,
            [this](int row) { _tableKeywords->selectRow(row); });
    connect(_tableKeywords, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.column() == DataSourceKeywordsList::ColumnCheck)
            actionDoHighlightPhotosWithSelectedKeyword();
    });
    layout->addWidget(_tableKeywords, 1);

    auto *groups = new QHBoxLayout;
    _boxGroup = new QComboBox(tab);
    _boxGroup->setObjectName(QStringLiteral("boxFavoriteKeywordsGroup"));
    _boxGroup->setEditable(true);
    groups->addWidget(_boxGroup, 1);
    auto *segmentGroup = new QButtonGroup(tab);
    segmentGroup->setObjectName(QStringLiteral("segmentFavoriteKeywordsGroup"));
    const char *groupKeys[] = {"SaveGroup", "LoadGroup", "DeleteGroup"};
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

void AlbumAnnotation::buildMenus()
{
    AlbumWindow *window = document.docWindow();
    if (!window)
        return;
    struct Entry
    {
        const char *titleKey;
        std::function<void(AlbumAnnotation &)> run;
        QKeySequence keys = {};
    };
    const auto menu = [this, window](const char *titleKey, std::initializer_list<Entry> entries) {
        QMenu *m = window->menuTitled(text(titleKey));
        for (const Entry &entry : entries) {
            if (!entry.titleKey) {
                m->addSeparator();
                continue;
            }
            QAction *action = m->addAction(text(entry.titleKey));
            action->setShortcut(entry.keys);
            connect(action, &QAction::triggered, this, [this, run = entry.run] { run(*this); });
        }
    };
    const auto arrange = [](const char *key, bool ascending) {
        return [key, ascending](AlbumAnnotation &a) {
            a.doArrangePhotosByKey(QLatin1String(key), ascending);
        };
    };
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
