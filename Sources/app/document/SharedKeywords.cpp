#include "app/document/SharedKeywords.h"

#include "platform/PropertyList.h"
#include "platform/SysLog.h"
#include "store/CommonFunctions.h"

#include <QFileInfo>

namespace {

QString keywordFile(const char *name)
{
    return GetUserDataPath() + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

void SharedKeywords::load()
{
    _globalKeywords.clear();
    _keywordsGroup.clear();
    globalKeywordsRead = false;
    keywordsGroupRead = false;

    const QString globalPath = keywordFile("GlobalKeywords.plist");
    if (!QFileInfo::exists(globalPath)) {
        globalKeywordsRead = true;
    } else if (const auto root = PropertyList::readFile(globalPath); root && root->isArray()) {
        for (const PlistValue &value : *root->array())
            if (value.isString())
                _globalKeywords.append(value.toString());
        globalKeywordsRead = true;
    } else {
        SysLog(QStringLiteral("cannot read '%1'; it is left as it is.").arg(globalPath));
    }

    const QString groupPath = keywordFile("KeywordsGroup.plist");
    if (!QFileInfo::exists(groupPath)) {
        keywordsGroupRead = true;
    } else if (const auto root = PropertyList::readFile(groupPath); root && root->isArray()) {
        _keywordsGroup = *root->array();
        keywordsGroupRead = true;
    } else {
        SysLog(QStringLiteral("cannot read '%1'; it is left as it is.").arg(groupPath));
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
    if (keywordsGroupRead)
        written = PropertyList::writeFile(keywordFile("KeywordsGroup.plist"),
                                          PlistValue(_keywordsGroup)) &&
                  written;
    return written;
}
