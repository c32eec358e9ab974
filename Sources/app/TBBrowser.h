// What the album document uses of its thumbnail browser, and what the browser tells the
// document: the browser (Sources/views) implements TBBrowser, the document's pane code
// implements TBBrowserDelegate, so neither header needs the other. Main thread only.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <Qt>

class TBBrowser
{
public:
    virtual ~TBBrowser() = default;

    // Builds every cell again from the list (selection and highlight start afresh).
    virtual void refresh() = 0;
    // These items' cells show their values again, keeping their selection and highlight.
    virtual void refreshItems(const QList<int> &itemIDs) = 0;
    virtual void redraw() = 0;
    virtual int style() const = 0;
    virtual void setStyle(int style) = 0;
    virtual int thumbnailSize() const = 0;
    virtual void setThumbnailSize(int size) = 0;
    virtual void needDrawFileName(bool draw) = 0;

    virtual void setItemStar(bool star, int itemID) = 0;
    virtual void setItemGMark(bool mark, int itemID) = 0;
    virtual void setItemLightless(bool lightless, int itemID) = 0;
    virtual bool isItemLightlessbyID(int itemID) const = 0;
    virtual void setAllItemsLightless(bool lightless) = 0;

    virtual void showItemByID(int itemID) = 0;
    virtual void gotoTop() = 0;
    virtual void gotoBottom() = 0;

    virtual QList<int> getSelectedItems() const = 0;
    virtual int getLastSelectedItem() const = 0;
    virtual bool isMultiSelected() const = 0;
    // Ctrl stands for the toggle key, Shift for the range key.
    virtual void selectCellByID(int itemID, Qt::KeyboardModifiers modifiers) = 0;
    virtual void setCellSelected(bool selected, int itemID) = 0;
    virtual void deselectAllItems() = 0;
};

// The context menu's commands that the document carries out.
enum class TBCommand {
    AddStar,
    RemoveStar,
    RevealFile,
    Copy,
    Paste,
    AlbumActions,
    RotateLeft,
    RotateRight,
    MoveToTrash,
    ArrangeByCaptureTime,
    ChangeBackgroundColor,
};

// One entry of the browser's context menu, as the document's pane code supplies them.
struct TBMenuEntry
{
    enum Kind { Command, Separator, Star, OpenWith, RevealFile };
    Kind kind;
    const char *titleKey; // nullptr for a separator; the reveal entry's title follows the item
    TBCommand command;    // what a Command or RevealFile entry does
};

class TBBrowserDelegate
{
public:
    virtual ~TBBrowserDelegate() = default;

    virtual void singleClickItem(int itemID, TBBrowser &browser) = 0;
    virtual void doubleClickItem(int itemID, TBBrowser &browser) = 0;
    virtual void didSelectItemsInTBView(TBBrowser &browser) = 0;
    virtual void dropSelectedItemsTo(int targetID, TBBrowser &browser) = 0;
    // Files dropped on the browser; infoList, when given, holds one item per file.
    virtual bool importFiles(const QStringList &paths,
                             const QList<QMap<QString, QString>> *infoList, int operation) = 0;
    virtual void performCommand(TBCommand command) = 0;
    // The current item's values the context menu shows.
    virtual int currentItemDataType() const = 0;
    virtual QString currentItemValue(const QString &key) const = 0;
    // The context menu's entries, top to bottom.
    virtual QList<TBMenuEntry> contextMenuEntries() const = 0;
};
