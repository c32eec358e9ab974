// The dictionary layer of a data list: owns the root dictionary (`Head` and `Items`) and the
// file location, reads and writes the file, gets and sets values by key and array index.
// Status operations return 0 on success and -1 on failure. Owned by a DataListHandle; code
// outside the store goes through the handle. One thread at a time.
#pragma once

#include "platform/PlistValue.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class DataListWrapper
{
public:
    DataListWrapper(); // init: clears both fields, then Reset
    ~DataListWrapper();
    DataListWrapper(const DataListWrapper &) = delete;
    DataListWrapper &operator=(const DataListWrapper &) = delete;

    // Forgets the file location and makes a new root with an empty `Head` and `Items`.
    int Reset();
    // Releases the root and the file location (an empty root without `Head` or `Items`).
    void release();

    // Reads and parses the file at an absolute path (empty: -1). The location is remembered
    // whether or not the parse succeeds; on failure the root is left without `Head`/`Items`
    // and error, when given, says why. A file past the album list cap is refused unread.
    int OpenFromFile(const QString &path, QString *error = nullptr);
    // The same over bytes already in memory (server replies); the location is not touched.
    int OpenFromData(const QByteArray &bytes);
    // Writes the root as XML, replacing the file only once the whole content is written. A
    // given path is remembered; with none the remembered one is used (-1 when there is none).
    int SaveToFile(const QString &path = QString());
    // The root serialised as XML.
    QByteArray ToData() const;

    int GetHead(const QString &key, QString *out) const;
    // No value removes the key.
    int SetHead(const QString &key, std::optional<QString> value);

    // nullptr when the root has no `Items` array.
    const PlistArray *GetItems() const;
    PlistArray *GetItems();
    void SetItems(PlistArray items);

    // The live item dictionary; nullptr when `Items` is missing, the index is out of range or
    // the element is not a dictionary.
    PlistDict *GetItem(int index);
    const PlistDict *GetItem(int index) const;
    int GetItemCount() const;
    int AddItem();
    int DelItem(int index);
    int GetItemValue(int index, const QString &key, QString *out) const;
    // No value removes the key.
    int SetItemValue(int index, const QString &key, std::optional<QString> value);

    template <typename T> static void CFReleaseToNULL(std::unique_ptr<T> &object)
    {
        object.reset();
    }

    const PlistDict &root() const { return m_root; }
    PlistDict &root() { return m_root; }
    const QString &fileLocation() const { return m_fileLocation; }

private:
    int adoptRoot(std::optional<PlistValue> root);
    PlistDict *head();
    const PlistDict *head() const;

    PlistDict m_root;
    QString m_fileLocation;
};
