// The 50 keyword slots of an open album: an empty string marks a free slot. Filled when the
// album opens from its Head `Keywords` and then from the global keyword list, written back to
// `Keywords` at every save, edited in place by the keyword list and commands. A value owned
// by the album document; main thread only.
#pragma once

#include <QStringList>

class KeywordSlots
{
public:
    static constexpr int kCount = 50;

    KeywordSlots();

    // Each non-empty keyword of headKeywords (split at ";"), then of globalKeywords, that is
    // not yet in a slot takes the next free slot, until all 50 are used.
    void fill(const QString &headKeywords, const QStringList &globalKeywords);
    // Each non-empty slot in slot order, followed by ";"; "" when all are free.
    QString joined() const;

    QStringList &strings() { return _slots; }
    const QStringList &strings() const { return _slots; }

private:
    QStringList _slots;
};
