// The album identification field of the album info panel: what the user types is cleaned
// into a valid identifier when editing ends (A-Z a-z 0-9 $ % - . _, never starting with "."),
// and a text with nothing valid in it becomes a new unique identifier. Main thread only.
#pragma once

#include <QLineEdit>

class OVSIDField : public QLineEdit
{
    Q_OBJECT
public:
    explicit OVSIDField(QWidget *parent = nullptr);

    // Every other unit becomes "_"; nothing kept: makeUniqueID().
    static QString getIDString(const QString &text);
    // A new UUID in upper-case hexadecimal groups of 8-4-4-4-12.
    static QString makeUniqueID();
    void checkID();

signals:
    // After the text was cleaned, for whoever the layout wired to the field.
    void identificationEdited(const QString &identification);
};
