/*
 * Ties the drawer's two text fields to the list item they were filled from. Loading remembers that
 * item by its address and its File value and clears the edited mark, typing sets the mark, and
 * writeBack finds the item again and stores only the texts that differ. Code that moves the fields
 * to another item has to call writeBack before loading, because loading discards the mark.
 */
#include "app/document/ItemNoteFields.h"

#include "app/document/AlbumModel.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "store/DataListHandle.h"

#include <QLineEdit>
#include <QPlainTextEdit>

ItemNoteFields::ItemNoteFields(OVSDocument &document) : QObject(&document), document(document)
{
    connect(&document.model(), &AlbumModel::currentItemChanged, this,
            &ItemNoteFields::showCurrentItem);
}

ItemNoteFields &ItemNoteFields::of(OVSDocument &document)
{
    return document.noteFields();
}

void ItemNoteFields::showCurrentItem()
{
    if (AlbumWindow *window = document.docWindow()) {
        const QSignalBlocker noteBlocker(window->textItemDescription());
        const QSignalBlocker urlBlocker(window->textItemInfoURL());
        window->textItemDescription()->setPlainText(
            document.getCurrentItem(QStringLiteral("Description")));
        window->textItemInfoURL()->setText(document.getCurrentItem(QStringLiteral("InfoURL")));
    }
    // Runs even without a window, so the remembered item still follows the current one.
    loadedFor(document.currentItemIndex());
}

void ItemNoteFields::watchFields()
{
    // The window is built later than this object, so connecting waits for the first load that
    // finds one; watching keeps later loads from connecting twice.
    AlbumWindow *window = document.docWindow();
    if (watching || !window)
        return;
    watching = true;
    // Loading the fields blocks their signals, so only the user's typing counts as an edit.
    connect(window->textItemDescription(), &QPlainTextEdit::textChanged, this,
            [this] { edited = true; });
    connect(window->textItemInfoURL(), &QLineEdit::textChanged, this, [this] { edited = true; });
}

void ItemNoteFields::loadedFor(int index)
{
    watchFields();
    DataListHandle *list = document.dataListHandle();
    // A negative index or a missing list leaves item null, and itemPosition then answers -1.
    item = (list && index >= 0) ? list->getItemByIndex(index) : nullptr;
    itemFile = item ? list->getItemByIndex(QStringLiteral("File"), index) : QString();
    edited = false;
}

int ItemNoteFields::itemPosition() const
{
    const DataListHandle *list = document.dataListHandle();
    if (!item || !list)
        return -1;
    // If the item was loaded at index 2 and now stands at 7, this returns 7.
    for (int index = 0; index < list->getItemCount(); ++index)
        if (list->getItemByIndex(index) == item)
            return index;
    return -1;
}

int ItemNoteFields::itemIndex() const
{
    const int index = itemPosition();
    // The name is compared as well, because a new item can be allocated at the address of a
    // removed one.
    return index >= 0 && document.dataListHandle()->getItemByIndex(QStringLiteral("File"), index) ==
                             itemFile
               ? index
               : -1;
}

bool ItemNoteFields::writeBack()
{
    AlbumWindow *window = document.docWindow();
    if (!edited || !window || document.isReadOnly())
        return false;
    // Cleared before the lookup, so text whose item is gone is dropped, while the read-only return
    // above keeps the mark.
    edited = false;
    const int index = itemIndex();
    if (index < 0)
        return false;
    DataListHandle &list = *document.dataListHandle();
    const QString note = window->textItemDescription()->toPlainText();
    const QString url = window->textItemInfoURL()->text();
    bool changed = false;
    if (list.getItemByIndex(QStringLiteral("Description"), index) != note)
        changed |= list.setItemToValueByIndex(QStringLiteral("Description"), note, index);
    if (list.getItemByIndex(QStringLiteral("InfoURL"), index) != url)
        changed |= list.setItemToValueByIndex(QStringLiteral("InfoURL"), url, index);
    return changed;
}

void ItemNoteFields::followRenames()
{
    // Goes by itemPosition, since itemIndex would answer -1 for the new name and writeBack would
    // then drop the edit.
    if (const int index = itemPosition(); index >= 0)
        itemFile = document.dataListHandle()->getItemByIndex(QStringLiteral("File"), index);
}
