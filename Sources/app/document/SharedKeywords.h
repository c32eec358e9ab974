// The keyword lists every album shares: the global keywords and the keyword groups, read from
// the user data folder at start-up and written back at quit. A list that could not be read is
// never written, so a damaged file is left for the user. Owned by the OVSDocumentController.
// Main thread only.
#pragma once

#include "platform/PlistValue.h"

#include <QStringList>

class SharedKeywords
{
public:
    void load();
    // Writes both lists that were read; false when one could not be written.
    bool write() const;
    // Writes the groups whole now (after every change, so a crash loses none).
    bool writeKeywordsGroup() const;

    // Edited in place.
    QStringList &globalKeywords() { return _globalKeywords; }
    PlistArray &keywordsGroup() { return _keywordsGroup; }
    bool globalKeywordsLoaded() const { return globalKeywordsRead; }
    bool keywordsGroupLoaded() const { return keywordsGroupRead; }

private:
    QStringList _globalKeywords;
    PlistArray _keywordsGroup;
    bool globalKeywordsRead = false;
    bool keywordsGroupRead = false;
};
