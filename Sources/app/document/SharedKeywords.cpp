/*
 * Loads the global keywords and the keyword groups from two property lists in the user data folder
 * and writes them back. Each list has its own flag, set by load when the file was read or does not
 * exist, and the write methods skip a list whose flag is off. Call load before any write, since
 * both flags start as false.
 */
#include "app/document/SharedKeywords.h"

#include "platform/InputLimits.h"
#include "platform/PropertyList.h"
#include "platform/SysLog.h"
#include "store/CommonFunctions.h"

#include <QFileInfo>

namespace {

QString keywordFile(const char *name)
{
    return GetUserDataPath() + QLatin1Char('/') + QLatin1String(name);
}

// The array a keyword file holds, or nothing (with the reason logged) when it has none.
std::optional<PlistValue> readKeywordList(const QString &path)
{
    QString why;
    std::optional<PlistValue> root =
        PropertyList::readFile(path, &why, {InputLimits::kKeywordList});
    if (root && root->isArray())
        return root;
    SysLog(QStringLiteral("cannot read '%1' (%2); it is left as it is.")
               .arg(path, why.isEmpty() ? QStringLiteral("not a list") : why));
    return std::nullopt;
}

} // namespace

void SharedKeywords::load()
{
    // Clearing lists and flags first lets load run again without doubling keywords or keeping a
    // flag from the earlier run.
    _globalKeywords.clear();
    _keywordsGroup.clear();
    globalKeywordsRead = false;
    keywordsGroupRead = false;

    const QString globalPath = keywordFile("GlobalKeywords.plist");
    // A file that does not exist counts as read, with an empty list, so that a later write can
    // create it.
    if (!QFileInfo::exists(globalPath)) {
        globalKeywordsRead = true;
    } else if (const auto root = readKeywordList(globalPath)) {
        for (const PlistValue &value : *root->array())
            if (value.isString())
                _globalKeywords.append(value.toString());
        globalKeywordsRead = true;
    }

    const QString groupPath = keywordFile("KeywordsGroup.plist");
    if (!QFileInfo::exists(groupPath)) {
        keywordsGroupRead = true;
    } else if (const auto root = readKeywordList(groupPath)) {
        _keywordsGroup = *root->array();
        keywordsGroupRead = true;
    }
}

bool SharedKeywords::writeKeywordsGroup() const
{
    // A damaged file is left for the user, as at quit.
    return keywordsGroupRead &&
           PropertyList::writeFile(keywordFile("KeywordsGroup.plist"), PlistValue(_keywordsGroup));
}

bool SharedKeywords::write() const
{
    bool written = true;
    if (globalKeywordsRead) {
        PlistArray array;
        for (const QString &keyword : _globalKeywords)
            array.append(PlistValue(keyword));
        written = PropertyList::writeFile(keywordFile("GlobalKeywords.plist"), PlistValue(array)) &&
                  written;
    }
    // The write call stands before "&& written", so the groups are still written after the global
    // keywords failed, and that failure still reaches the caller.
    if (keywordsGroupRead)
        written = PropertyList::writeFile(keywordFile("KeywordsGroup.plist"),
                                          PlistValue(_keywordsGroup)) &&
                  written;
    return written;
}
