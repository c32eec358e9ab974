// The keyword operations over an album's keyword slotList, its items' `Keywords` values and the
// shared keyword groups: plain functions, so the keyword list, the drawer's group and file
// controls and the reverse-geocoding job share one set of rules. Keywords compare as exact
// strings; an item's value is its keywords each followed by ";". Callers hold the data list
// (main thread, or a job while the album is busy).
#pragma once

#include "platform/PlistValue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class DataListHandle;

namespace KeywordOperations {

// The non-empty parts of an item value split at ";".
QStringList partsOf(const QString &value);
// Each part followed by ";", empty parts dropped.
QString joined(const QStringList &parts);
// A keyword that can be stored: not empty and without the ";" that separates keywords.
bool isValidKeyword(const QString &keyword);

// 1 when every item carries keyword, -1 when some do, 0 when none do or itemIDs is empty.
int checkKeyword(const DataListHandle &list, const QString &keyword, const QList<int> &itemIDs);
// The check state of every slot (0 for a free one), reading each item once.
QList<int> checkStates(const DataListHandle &list, const QStringList &slotList,
                       const QList<int> &itemIDs);
// State 1 or -1 appends keyword where missing, 0 removes its first occurrence; true when an
// item changed.
bool setKeyword(DataListHandle &list, const QString &keyword, int state, const QList<int> &itemIDs);
// Renames the first occurrence of oldKeyword in every item (an empty newKeyword removes it).
bool updateKeyword(DataListHandle &list, const QString &oldKeyword, const QString &newKeyword);

// Moves slot from to the drop target (onRow: on that row, else above it); the slot's new row,
// or nullopt when nothing moved.
std::optional<int> moveSlot(QStringList &slotList, int from, int target, bool onRow);
// Text dropped at row target: fills a free slot or is inserted, pushing the last slot out.
int dropText(QStringList &slotList, const QString &text, int target);
// Puts keyword into the first free slot unless present; false when present or no slot is free.
bool addToFreeSlot(QStringList &slotList, const QString &keyword);

// Keyword groups: records {GROUP, KEYWORDS} in creation order.
QStringList groupNames(const PlistArray &groups);
// The keywords of the first group named name; nullopt when there is none.
std::optional<QStringList> groupKeywords(const PlistArray &groups, const QString &name);
// The non-empty slotList once each, in slot order.
QStringList slotKeywords(const QStringList &slotList);
enum class SaveResult { Refused, Replaced, Appended };
// Stores the slots under name, replacing the first group of that name in place. A group
// without a keyword is refused.
SaveResult saveGroup(PlistArray &groups, const QString &name, const QStringList &slotList);
// Removes the first group of that name; false when there is none.
bool deleteGroup(PlistArray &groups, const QString &name);
// Adds each keyword not yet in a slot to the first free slot; true when a slot changed.
bool mergeKeywords(QStringList &slotList, const QStringList &keywords);
// The data-list indexes of the items that hold a keyword outside keywords.
QList<int> itemsLosingKeywords(const DataListHandle &list, const QStringList &keywords);
// The slotList become keywords (then free); the items at losingIndexes keep only their keywords
// that are in keywords.
void replaceWithKeywords(QStringList &slotList, DataListHandle &list, const QStringList &keywords,
                         const QList<int> &losingIndexes);

// The keyword text file: the slots joined by CR LF, no final line break.
QByteArray keywordFileText(const QStringList &slotList);
// The lines of a keyword file without NULs, empty ones skipped; nullopt (error then says why)
// when it cannot be read, is not UTF-8 or is larger than kMaxKeywordFileSize.
inline constexpr qint64 kMaxKeywordFileSize = 1024 * 1024;
std::optional<QStringList> readKeywordFile(const QString &path, QString *error = nullptr);
// Adds each valid line to the slots; true when a slot changed.
bool importKeywords(QStringList &slotList, const QStringList &lines);

} // namespace KeywordOperations
