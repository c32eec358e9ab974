/*
 * Cleans the typed identifier when editing ends, then reports the result.
 */
#include "app/widgets/OVSIDField.h"

#include "app/package/AlbumPackage.h"
#include "store/CommonFunctions.h"

OVSIDField::OVSIDField(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::editingFinished, this, [this] {
        checkID();
        emit identificationEdited(text());
    });
}

QString OVSIDField::getIDString(const QString &text)
{
    return AlbumPackage::getIDString(text);
}

QString OVSIDField::makeUniqueID()
{
    return GetUUID();
}

void OVSIDField::checkID()
{
    const QString cleaned = getIDString(text());
    // setText would drop the undo history and move the cursor, so a valid text is left alone.
    if (cleaned != text())
        setText(cleaned);
}
