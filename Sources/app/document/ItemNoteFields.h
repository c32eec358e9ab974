// Which item the drawer's note and info-URL fields were loaded for, and whether the user has
// edited them since: the text goes back only into that item (found again wherever sorting or
// moving put it) and only after an edit, so a sort, a tab switch or a refresh never writes
// one item's note into another. They follow the album's current item. A Qt child of its
// document, made with it. Main thread only.
#pragma once

#include <QObject>
#include <QString>

class OVSDocument;
class PlistDict;

class ItemNoteFields : public QObject
{
    Q_OBJECT
public:
    explicit ItemNoteFields(OVSDocument &document);
    static ItemNoteFields &of(OVSDocument &document);

    // The fields show the current item's note and info URL, not edited yet.
    void showCurrentItem();

    // The fields now show the item at that data-list index (-1: none); not edited yet.
    void loadedFor(int index);
    // Writes the fields into their item when they were edited; true when something changed.
    bool writeBack();
    bool isEdited() const { return edited; }
    // The data-list index of the item the fields belong to, -1 when it is gone or none.
    int itemIndex() const;
    // After renames, which keep every item where it was: the fields' item goes by its new name.
    void followRenames();

private:
    void watchFields();
    // Where the fields' item stands in the list, whatever its name now; -1 when it is gone.
    int itemPosition() const;

    OVSDocument &document;
    const PlistDict *item = nullptr; // identity only; never read unless found in the list
    QString itemFile;
    bool edited = false;
    bool watching = false;
};
