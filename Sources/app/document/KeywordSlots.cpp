/*
 * Keeps a list of fixed length that fill packs from the front and joined turns back into one
 * string.
 */
#include "app/document/KeywordSlots.h"

KeywordSlots::KeywordSlots()
{
    // fill assigns by index up to kCount, so the list has to keep this length.
    for (int i = 0; i < kCount; ++i)
        _slots.append(QString());
}

void KeywordSlots::fill(const QString &headKeywords, const QStringList &globalKeywords)
{
    for (QString &slot : _slots)
        slot.clear();
    int next = 0;
    auto add = [&](const QString &keyword) {
        // Head "a;b;a;" with global "b", "c" gives a, b, c: repeats and the empty part after the
        // last ";" are skipped.
        if (next >= kCount || keyword.isEmpty() || _slots.contains(keyword))
            return;
        _slots[next++] = keyword;
    };
    for (const QString &keyword : headKeywords.split(QLatin1Char(';')))
        add(keyword);
    for (const QString &keyword : globalKeywords)
        add(keyword);
}

QString KeywordSlots::joined() const
{
    QString result;
    for (const QString &slot : _slots)
        if (!slot.isEmpty())
            result += slot + QLatin1Char(';');
    return result;
}
