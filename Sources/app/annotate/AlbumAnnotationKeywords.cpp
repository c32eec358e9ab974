/*
 * Handles the keywords of an album and the favourite keyword groups, which are reached through the
 * document controller and so shared by the open albums. The work on keyword lists, groups and file
 * text is done by KeywordOperations; the methods here check that the album accepts the change, ask
 * the user, call it, then refresh the table and count the change. Questions are asked in sheets
 * that return at once, so the work continues in callbacks holding a QPointer to the annotation,
 * and refusal is tested again where an answer changes the keywords. A change to the groups goes
 * through writeGroups() and, when the set of names changes, reloadGroupBoxes().
 */
#include "app/annotate/AlbumAnnotation.h"
#include "app/annotate/AnnotationKeys.h"
#include "app/annotate/DataSourceKeywordsList.h"
#include "app/annotate/KeywordOperations.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ItemNoteFields.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/document/SharedKeywords.h"
#include "app/widgets/OVSSearchField.h"
#include "platform/WholeFile.h"
#include "platform/ui/Alerts.h"
#include "platform/ui/Sheet.h"
#include "store/DataListHandle.h"

#include <QComboBox>
#include <QFileDialog>
#include <QPointer>
#include <QTableView>

using namespace AnnotationKeys;

void AlbumAnnotation::refreshKeywords()
{
    // The model exists once buildNoteTab() has run, and that method builds nothing without a
    // window, so a null pointer is normal here.
    if (_listKeywords)
        _listKeywords->refresh();
}

void AlbumAnnotation::listFavoriteKeywordsGroup()
{
    if (!_boxGroup || !document.controller())
        return;
    // Clearing and refilling would otherwise send a burst of index and text signals for states
    // that last a moment.
    const QSignalBlocker blocker(_boxGroup);
    _boxGroup->clear();
    _boxGroup->addItems(KeywordOperations::groupNames(document.controller()->keywordsGroup()));
    // The blank row goes last, so callers reach "no group" as count() - 1. QComboBox picks the
    // first row by itself when an empty box is filled, which is why callers set the index or the
    // text afterwards.
    _boxGroup->addItem(QString());
}

// Rebuilds the group box of the open albums and leaves them on the blank row, this album included.
// With three groups a box has four rows, and index 3 is selected. A caller that wants a name to
// stay visible has to set it again afterwards.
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

// Writes the shared groups out and speaks up only on failure. The groups in memory keep their
// change in that case, as nothing is rolled back here.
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
    // Taken before the boxes are rebuilt, since rebuilding replaces the text. The box is editable,
    // so this may be a new name that is not in the list yet.
    const QString name = _boxGroup->currentText();
    const auto critical = [this](const char *key) {
        Alerts::beginSheet(
            {Alerts::Style::Critical, text("FavoriteKeywordsGroup"), text(key), {text("OK")}},
            document.docWindow());
    };
    if (name.isEmpty())
        return critical("MessageNameNewFavoriteKeywordsGroup");
    // The result steers the rest: Refused stops before anything is written, Appended means a new
    // name that the other albums' boxes lack, and any other result leaves the names as they were.
    const KeywordOperations::SaveResult result = KeywordOperations::saveGroup(
        document.controller()->keywordsGroup(), name, document.keywords());
    if (result == KeywordOperations::SaveResult::Refused)
        return critical("MessageEmptyFavoriteKeywordsGroup");
    writeGroups();
    if (result == KeywordOperations::SaveResult::Appended)
        reloadGroupBoxes();
    // reloadGroupBoxes() may just have blanked this box, so the list is filled first and the saved
    // name put back last.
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
    // The keywords are copied into the callbacks below, so the sheets work on the group as it was
    // when the first one opened, even if the group changes meanwhile.
    const std::optional<QStringList> keywords =
        KeywordOperations::groupKeywords(document.controller()->keywordsGroup(), name);
    if (name.isEmpty() || !keywords)
        return;
    QPointer<AlbumAnnotation> self(this);
    // Shared by both ways to a replacement: directly when no item loses a keyword, or after the
    // second sheet.
    const auto replace = [self, keywords = *keywords](const QList<int> &losing) {
        if (!self || self->refused())
            return;
        // Text still in the drawer goes into the list before the items are changed. Merging skips
        // this because it is given the album's keywords and not the data list.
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
            // Codes follow the order of the buttons: 0 is Replace, 1 is Cancel, 2 is Merge.
            // Reordering the buttons means changing these tests.
            if (code == 2) {
                KeywordOperations::mergeKeywords(self->document.keywords(), keywords);
                self->document.updateChangeCount(OVSDocument::ChangeDone);
                self->refreshKeywords();
                return;
            }
            if (code != 0)
                return;
            // Replacing can drop keywords that items still carry. Those items are looked up first,
            // and a second question is asked when there are some; the same list is then passed on
            // to the replacement.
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
    // The name is fixed when the question is asked, so what is typed into the box later does not
    // change which group goes.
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
                           // Writing and reloading the other albums' boxes happen only if a group
                           // was really removed. This album's box is rebuilt and blanked either
                           // way, which also clears a typed name that matched nothing.
                           if (KeywordOperations::deleteGroup(
                                   self->document.controller()->keywordsGroup(), name)) {
                               self->writeGroups();
                               self->reloadGroupBoxes();
                           }
                           self->listFavoriteKeywordsGroup();
                           self->_boxGroup->setCurrentIndex(self->_boxGroup->count() - 1);
                       });
}

// Reads the keywords without changing the album, so no change is counted. Success is silent.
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
    // Tested again because the file dialog was open in between and the album's state may have
    // changed.
    if (refused())
        return;
    QString why;
    // No value means the file could not be read, and the reason in why goes into the message. A
    // readable file counts as a change, whatever lines it holds.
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
    // Adds the ending when the user types none: "words" becomes "words.txt".
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    // open() returns at once, so the dialog cannot be a local object; it deletes itself when
    // closed.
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

// Searches for the selected keyword by putting it into the window's search field and running the
// ordinary search. The Find button and a double click in the check column both end here.
void AlbumAnnotation::actionDoHighlightPhotosWithSelectedKeyword()
{
    AlbumWindow *window = document.docWindow();
    if (!_tableKeywords || !window)
        return;
    const QModelIndexList rows =
        _tableKeywords->selectionModel()->selectedRows(DataSourceKeywordsList::ColumnKeyword);
    if (rows.isEmpty())
        return;
    // Table rows and document.keywords() share one order, so the row number is the index. value()
    // gives an empty string instead of failing if the row is out of range.
    window->fieldSearch()->setText(document.keywords().value(rows.first().row()));
    actionSearch();
}
