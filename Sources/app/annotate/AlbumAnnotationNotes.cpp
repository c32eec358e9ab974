/*
 * Changes the notes of many items at once and opens an item's info URL. An action asks in a sheet
 * or panel; the answer arrives in a callback, which picks the items at that moment and passes them
 * to the method that edits them. Those methods follow one order: store the drawer's text in the
 * list, change the list, show the current item again, count the change. Skipping the first step
 * would lose text still being typed, and skipping the third would leave the old note in the
 * drawer.
 */
#include "app/annotate/AlbumAnnotation.h"
#include "app/annotate/AnnotationKeys.h"
#include "app/annotate/NotePanels.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/ItemNoteFields.h"
#include "app/document/OVSDocument.h"
#include "platform/Workspace.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"
#include "store/ImageFileOperations.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QUrl>

using namespace AnnotationKeys;

void AlbumAnnotation::actionCopyFilenamesToNotes()
{
    if (refused())
        return;
    // One selected photo gets the message for the whole album; three selected photos get the
    // message with the number 3.
    const bool forSelection = document.selectedItems().size() > 1;
    Alerts::Spec spec;
    spec.title = text("CopyFilenamesToNotes");
    spec.message =
        forSelection
            ? text("MessageCopyFilenamesToNotesForSelection").arg(document.selectedItems().size())
            : text("MessageCopyFilenamesToNotesForAll");
    spec.buttons = {text("Yes"), text("No")};
    QPointer<AlbumAnnotation> self(this);
    // Code 0 is Yes, the first button.
    Alerts::beginSheet(spec, document.docWindow(), [self](int code) {
        if (self && code == 0)
            self->copyFilenamesToNotes();
    });
}

void AlbumAnnotation::copyFilenamesToNotes()
{
    if (refused() || document.dataListHandle()->getItemCount() == 0)
        return;
    // Chosen now and not when the question was asked, so the selection at the time of the answer
    // counts.
    const QList<int> ids = selectionOrAll();
    if (ids.isEmpty())
        return QApplication::beep();
    document.noteFields().writeBack();
    DataListHandle &list = *document.dataListHandle();
    for (int id : ids) {
        // Drops the last ending: "trip.day2.jpg" gives "trip.day2".
        QString name = QFileInfo(list.getItemByID(kFile, id)).completeBaseName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // Drops a second ending if the rest still counts as an image file: "a.tif.jpg" gives
        // "a.tif", then "a". Requiring dot > 0 keeps a name such as ".tif" from becoming empty.
        if (dot > 0 && IsImageFile(name))
            name = name.left(dot);
        list.setItemToValueByID(kDescription, name, id);
    }
    document.noteFields().showCurrentItem();
    panes.refreshExtra();
    document.updateChangeCount(OVSDocument::ChangeDone);
}

// Gives the items one note, or adds the text to the end of their own. Nothing is put between the
// two: "Beach" with "2" appended becomes "Beach2". In append mode the old note is read from the
// list, so it includes what the drawer has just written back.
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
    // The panel starts with what the drawer shows, including edits not yet stored, or empty
    // without a window.
    const QString note = window ? window->textItemDescription()->toPlainText() : QString();
    QPointer<AlbumAnnotation> self(this);
    panelNoteEdit->showTitle(
        text("SetNoteForSelectedPhotos"), text("MessageSetNoteForSelectedPhotos"), note, window,
        [self](std::optional<QString> edited) {
            // No value means the panel was cancelled. An empty text is a real answer and clears
            // the notes.
            if (self && edited)
                self->setNoteOfItems(self->document.selectedItems(), *edited, false);
        });
}

void AlbumAnnotation::actionAppendNoteForSelectedPhotos()
{
    if (refused())
        return;
    QPointer<AlbumAnnotation> self(this);
    // Starts empty, since the text is added to notes that differ from photo to photo.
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
    // An empty search text gives nothing to look for, so it beeps like an empty set of items.
    if (itemIDs.isEmpty() || find.isEmpty())
        return QApplication::beep();
    document.noteFields().writeBack();
    DataListHandle &list = *document.dataListHandle();
    for (int id : itemIDs) {
        const QString note = list.getItemByID(kDescription, id);
        const QString changed = FileRenaming::replaceAll(note, find, replace, ignoreCase);
        // Notes without a match are not written again.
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
        // The range chosen in the panel is turned into items here, after the answer.
        if (self && s)
            self->replaceInNotes(self->rangeItems(s->range), s->find, s->replace, s->ignoreCase);
    });
}

void AlbumAnnotation::actionGoToInfoURL()
{
    AlbumWindow *window = document.docWindow();
    // Reads the field itself and not the list, so an address just typed works before it is stored.
    const QUrl url(window ? window->textItemInfoURL()->text().trimmed() : QString());
    const QString scheme = url.scheme().toLower();
    // Web addresses alone are opened; other schemes such as file beep. An address typed without a
    // scheme has an empty one and beeps too.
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
