/*
 * Works on the keyword texts of items, the list of keyword slots and the saved keyword groups. An
 * item holds its keywords as one text, such as "sea;sun;", which partsOf() splits and joined()
 * builds again; functions that change items go through both. Keywords are compared whole and with
 * exact letter case. Functions that change the slots leave the items alone, except
 * replaceWithKeywords(), which changes both. None of them marks the document changed; that is left
 * to the caller.
 */
#include "app/annotate/KeywordOperations.h"

#include "platform/InputLimits.h"
#include "store/DataListHandle.h"
#include "store/StringHelpers.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>

namespace KeywordOperations {

namespace {

const QString kKeywords = QStringLiteral("Keywords");
const QString kGroup = QStringLiteral("GROUP");
const QString kGroupKeywords = QStringLiteral("KEYWORDS");

QStringList itemParts(const DataListHandle &list, int itemID)
{
    return partsOf(list.getItemByID(kKeywords, itemID));
}

void writeParts(DataListHandle &list, const QStringList &parts, int itemID)
{
    list.setItemToValueByID(kKeywords, joined(parts), itemID);
}

int groupIndex(const PlistArray &groups, const QString &name)
{
    // The first group of that name is taken, and entries that are not dictionaries are passed
    // over, so dict() of a found index is not null.
    for (int i = 0; i < groups.size(); ++i)
        if (const PlistDict *group = groups.at(i).dict(); group && group->string(kGroup) == name)
            return i;
    return -1;
}

} // namespace

QStringList partsOf(const QString &value)
{
    return value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

QString joined(const QStringList &parts)
{
    // Each part is followed by a semicolon, the last one too: "sea" and "sun" give "sea;sun;", and
    // no parts give an empty text.
    QString value;
    for (const QString &part : parts)
        if (!part.isEmpty())
            value += part + QLatin1Char(';');
    return value;
}

bool isValidKeyword(const QString &keyword)
{
    // A semicolon would split the keyword in two when the item is next read.
    return !keyword.isEmpty() && !keyword.contains(QLatin1Char(';'));
}

int checkKeyword(const DataListHandle &list, const QString &keyword, const QList<int> &itemIDs)
{
    if (keyword.isEmpty() || itemIDs.isEmpty())
        return 0;
    int carrying = 0;
    for (int itemID : itemIDs)
        if (itemParts(list, itemID).contains(keyword))
            ++carrying;
    return carrying == 0 ? 0 : carrying == itemIDs.size() ? 1 : -1;
}

// Gives per slot what checkKeyword() would, but reads each item once instead of once per slot. A
// keyword standing in two slots is counted under its first row, and the last loop gives both rows
// that state.
QList<int> checkStates(const DataListHandle &list, const QStringList &slotList,
                       const QList<int> &itemIDs)
{
    QHash<QString, int> rowOf;
    for (int i = 0; i < slotList.size(); ++i)
        if (!slotList.at(i).isEmpty() && !rowOf.contains(slotList.at(i)))
            rowOf.insert(slotList.at(i), i);
    QList<int> carrying(slotList.size(), 0);
    QList<int> seenBy(slotList.size(), 0);
    int serial = 0;
    for (int itemID : itemIDs) {
        ++serial;
        const QString value = list.getItemByID(kKeywords, itemID);
        for (const QStringView part : QStringView(value).split(QLatin1Char(';'))) {
            if (part.isEmpty())
                continue;
            const auto it = rowOf.constFind(part.toString());
            // The serial marks the row as counted for this item, so "sea;sea;" adds one and not
            // two, and nothing has to be cleared between items.
            if (it != rowOf.constEnd() && seenBy[*it] != serial) {
                seenBy[*it] = serial;
                ++carrying[*it];
            }
        }
    }
    QList<int> states(slotList.size(), 0);
    for (int i = 0; i < slotList.size(); ++i) {
        const auto it = rowOf.constFind(slotList.at(i));
        if (it == rowOf.constEnd() || itemIDs.isEmpty())
            continue;
        const int count = carrying[*it];
        states[i] = count == 0 ? 0 : count == itemIDs.size() ? 1 : -1;
    }
    return states;
}

bool setKeyword(DataListHandle &list, const QString &keyword, int state, const QList<int> &itemIDs)
{
    if (!isValidKeyword(keyword))
        return false;
    bool changed = false;
    for (int itemID : itemIDs) {
        QStringList parts = itemParts(list, itemID);
        const bool present = parts.contains(keyword);
        // Both 1 and -1 add the keyword; items that already fit the state are not written.
        if ((state == 1 || state == -1) && !present)
            parts.append(keyword);
        else if (state == 0 && present)
            parts.removeOne(keyword);
        else
            continue;
        writeParts(list, parts, itemID);
        changed = true;
    }
    return changed;
}

bool updateKeyword(DataListHandle &list, const QString &oldKeyword, const QString &newKeyword)
{
    if (oldKeyword.isEmpty())
        return false;
    bool changed = false;
    for (int itemID = 1; itemID <= list.getItemCount(); ++itemID) {
        const QString value = list.getItemByID(kKeywords, itemID);
        // A quick test before splitting. It lets "seaside" through for "sea", and the search by
        // whole part below then skips the item.
        if (!value.contains(oldKeyword))
            continue;
        QStringList parts = partsOf(value);
        const qsizetype at = parts.indexOf(oldKeyword);
        if (at < 0)
            continue;
        // The new keyword takes the old one's place in the order. An empty one is dropped by
        // joined(), which removes the keyword from the item.
        parts[at] = newKeyword;
        writeParts(list, parts, itemID);
        changed = true;
    }
    return changed;
}

std::optional<int> moveSlot(QStringList &slotList, int from, int target, bool onRow)
{
    if (from < 0 || from >= slotList.size())
        return std::nullopt;
    target = std::clamp(target, 0, int(slotList.size()));
    const QString keyword = slotList.at(from);
    // Moving up, the keyword takes the target row, whether dropped on it or before it, and the
    // rows from there shift down.
    if (from > target) {
        slotList.removeAt(from);
        slotList.insert(target, keyword);
        return target;
    }
    if (from == target)
        return std::nullopt;
    if (onRow) {
        if (target >= slotList.size())
            target = int(slotList.size()) - 1;
        if (target == from)
            return std::nullopt;
        // With A, B, C, D, dropping A on row 2 inserts it at 3 and removes row 0, giving B, C, A,
        // D with A at 2.
        slotList.insert(target + 1, keyword);
        slotList.removeAt(from);
        return target;
    }
    if (target == from + 1)
        return std::nullopt;
    slotList.insert(target, keyword);
    slotList.removeAt(from);
    // Removing the old row above shifts the new one up: A put before row 2 ends at 1, giving B, A,
    // C, D.
    return target - 1;
}

int dropText(QStringList &slotList, const QString &text, int target)
{
    const int count = int(slotList.size());
    // Needs at least one slot. A drop past the end lands on the last one.
    target = std::clamp(target, 0, count - 1);
    if (slotList.at(target).isEmpty()) {
        slotList[target] = text;
    } else {
        // The list keeps its length, so the text of the last slot falls out.
        slotList.insert(target, text);
        slotList.removeLast();
    }
    return target;
}

bool addToFreeSlot(QStringList &slotList, const QString &keyword)
{
    if (!isValidKeyword(keyword) || slotList.contains(keyword))
        return false;
    // Qt treats null and empty strings as equal, so this finds the first empty slot of either
    // kind.
    const qsizetype free = slotList.indexOf(QString());
    if (free < 0)
        return false;
    slotList[free] = keyword;
    return true;
}

QStringList groupNames(const PlistArray &groups)
{
    QStringList names;
    for (const PlistValue &value : groups)
        if (const PlistDict *group = value.dict()) {
            const QString name = group->string(kGroup);
            if (!name.isEmpty() && !names.contains(name))
                names.append(name);
        }
    return names;
}

std::optional<QStringList> groupKeywords(const PlistArray &groups, const QString &name)
{
    const int at = groupIndex(groups, name);
    if (at < 0)
        return std::nullopt;
    QStringList keywords;
    if (const PlistValue *list = groups.at(at).dict()->find(kGroupKeywords); list && list->array())
        for (const PlistValue &keyword : *list->array())
            if (keyword.isString())
                keywords.append(keyword.toString());
    return keywords;
}

QStringList slotKeywords(const QStringList &slotList)
{
    QStringList keywords;
    for (const QString &keyword : slotList)
        if (!keyword.isEmpty() && !keywords.contains(keyword))
            keywords.append(keyword);
    return keywords;
}

SaveResult saveGroup(PlistArray &groups, const QString &name, const QStringList &slotList)
{
    const QStringList keywords = slotKeywords(slotList);
    if (name.isEmpty() || keywords.isEmpty())
        return SaveResult::Refused;
    PlistArray list;
    for (const QString &keyword : keywords)
        list.append(PlistValue(keyword));
    PlistDict group;
    group.setString(kGroup, name);
    group.insert(kGroupKeywords, PlistValue(list));
    if (const int at = groupIndex(groups, name); at >= 0) {
        groups[at] = PlistValue(group);
        return SaveResult::Replaced;
    }
    groups.append(PlistValue(group));
    return SaveResult::Appended;
}

bool deleteGroup(PlistArray &groups, const QString &name)
{
    const int at = groupIndex(groups, name);
    if (at < 0)
        return false;
    groups.removeAt(at);
    return true;
}

bool mergeKeywords(QStringList &slotList, const QStringList &keywords)
{
    bool changed = false;
    // The call stands before the ||, so it runs for every keyword; the other way round, the first
    // success would stop further additions.
    for (const QString &keyword : keywords)
        changed = addToFreeSlot(slotList, keyword) || changed;
    return changed;
}

QList<int> itemsLosingKeywords(const DataListHandle &list, const QStringList &keywords)
{
    const QSet<QString> kept(keywords.cbegin(), keywords.cend());
    QList<int> indexes;
    for (int index = 0; index < list.getItemCount(); ++index)
        for (const QString &part : partsOf(list.getItemByIndex(kKeywords, index)))
            if (!kept.contains(part)) {
                // Counted from 0, unlike item ids. replaceWithKeywords() reads them the same way,
                // so the list must keep its order between the two calls.
                indexes.append(index);
                break;
            }
    return indexes;
}

void replaceWithKeywords(QStringList &slotList, DataListHandle &list, const QStringList &keywords,
                         const QList<int> &losingIndexes)
{
    // Slots past the end of keywords are emptied; keywords past the last slot find no place but
    // still count as kept in the items.
    for (int i = 0; i < slotList.size(); ++i)
        slotList[i] = i < keywords.size() ? keywords.at(i) : QString();
    const QSet<QString> kept(keywords.cbegin(), keywords.cend());
    for (int index : losingIndexes) {
        QStringList parts;
        for (const QString &part : partsOf(list.getItemByIndex(kKeywords, index)))
            if (kept.contains(part))
                parts.append(part);
        list.setItemToValueByIndex(kKeywords, joined(parts), index);
    }
}

QByteArray keywordFileText(const QStringList &slotList)
{
    // Empty slots become empty lines, which readKeywordFile() leaves out, so slot positions do not
    // survive a round trip.
    return slotList.join(QStringLiteral("\r\n")).toUtf8();
}

std::optional<QStringList> readKeywordFile(const QString &path, QString *error)
{
    const std::optional<QByteArray> bytes = InputLimits::readFile(path, kMaxKeywordFileSize, error);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError()) {
        if (error)
            *error = QStringLiteral("the file is not UTF-8 text");
        return std::nullopt;
    }
    text.remove(QChar(0));
    QStringList lines;
    for (const QString &line : linesFromString(text))
        if (!line.isEmpty())
            lines.append(line);
    return lines;
}

bool importKeywords(QStringList &slotList, const QStringList &lines)
{
    bool changed = false;
    for (QString line : lines) {
        line.remove(QChar(0));
        // Lines that are empty, hold a semicolon, stand in a slot already or find no free slot are
        // passed over.
        changed = addToFreeSlot(slotList, line) || changed;
    }
    return changed;
}

} // namespace KeywordOperations
