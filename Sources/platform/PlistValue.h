// A property-list value tree: strings, arrays, dictionaries and the other property-list kinds.
// Plain value types with deep copies; containers live on the heap, so a pointer to a dictionary
// inside an array stays valid while the array grows or is reordered (until that element is
// removed). Not thread-safe: one thread at a time per tree.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <memory>

class PlistDict;
class PlistValue;
using PlistArray = QList<PlistValue>;

class PlistValue
{
public:
    enum class Type : quint8 { Invalid, String, Integer, Real, Boolean, Date, Data, Array, Dict };

    PlistValue() = default;
    PlistValue(const QString &text);
    PlistValue(QString &&text);
    PlistValue(const char *utf8);
    PlistValue(PlistArray array);
    PlistValue(PlistDict dict);
    PlistValue(const PlistValue &other);
    PlistValue(PlistValue &&other) noexcept;
    PlistValue &operator=(const PlistValue &other);
    PlistValue &operator=(PlistValue &&other) noexcept;
    ~PlistValue();

    static PlistValue fromInteger(qint64 value);
    static PlistValue fromReal(double value);
    static PlistValue fromBool(bool value);
    static PlistValue fromDate(const QDateTime &value); // stored as UTC "yyyy-MM-ddTHH:mm:ssZ"
    static PlistValue fromData(const QByteArray &bytes);
    // A value of a scalar kind from its textual form as it appears in a file.
    static PlistValue fromText(Type type, QString text);

    Type type() const { return m_type; }
    bool isValid() const { return m_type != Type::Invalid; }
    bool isString() const { return m_type == Type::String; }
    bool isArray() const { return m_type == Type::Array; }
    bool isDict() const { return m_type == Type::Dict; }
    // String, Integer, Real, Boolean or Date: the kinds that have a plain text form.
    bool hasText() const;

    // The text of a String; "" for every other kind.
    QString toString() const { return m_type == Type::String ? m_text : QString(); }
    // The textual form of a scalar kind (integer digits, real, "true"/"false", ISO date,
    // base64 of data); "" for containers and Invalid.
    const QString &text() const { return m_text; }
    qint64 toInteger(bool *ok = nullptr) const;
    double toReal(bool *ok = nullptr) const;
    bool toBool() const;
    QDateTime toDate() const;
    QByteArray toData() const;

    // nullptr unless the value is of that kind.
    const PlistArray *array() const { return m_array.get(); }
    PlistArray *array() { return m_array.get(); }
    const PlistDict *dict() const { return m_dict.get(); }
    PlistDict *dict() { return m_dict.get(); }

    bool operator==(const PlistValue &other) const;
    bool operator!=(const PlistValue &other) const { return !(*this == other); }

private:
    Type m_type = Type::Invalid;
    QString m_text;
    std::unique_ptr<PlistArray> m_array;
    std::unique_ptr<PlistDict> m_dict;
};

// A dictionary with string keys, kept sorted by key (UTF-16 code-unit order), so that lookup is
// a binary search and writing is deterministic.
class PlistDict
{
public:
    struct Entry
    {
        QString key;
        PlistValue value;
        bool operator==(const Entry &other) const = default;
    };

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    void clear() { m_entries.clear(); }
    void reserve(qsizetype n) { m_entries.reserve(n); }

    const PlistValue *find(QStringView key) const;
    PlistValue *find(QStringView key);
    // The same, looking first at the place *hint, where the last search found its key, and
    // leaving there where this one found it: a pass over items that list the same keys then
    // reads one entry of each, not the entries a search goes through spread over memory.
    const PlistValue *find(QStringView key, qsizetype *hint) const;
    bool contains(QStringView key) const { return find(key) != nullptr; }

    // The text of a String value under the key; "" when missing or of another kind.
    QString string(QStringView key) const;

    // Sets or replaces the value under the key.
    void insert(const QString &key, PlistValue value);
    // A dictionary of entries in any order; of equal keys the last one holds.
    static PlistDict fromEntries(QList<Entry> entries);
    void setString(const QString &key, const QString &value) { insert(key, PlistValue(value)); }
    // Returns true when the key was present.
    bool remove(QStringView key);
    // The value under the key, inserted as Invalid when missing.
    PlistValue &operator[](const QString &key);

    QStringList keys() const;
    const QList<Entry> &entries() const { return m_entries; }
    QList<Entry>::const_iterator begin() const { return m_entries.cbegin(); }
    QList<Entry>::const_iterator end() const { return m_entries.cend(); }

    bool operator==(const PlistDict &other) const { return m_entries == other.m_entries; }
    bool operator!=(const PlistDict &other) const { return !(*this == other); }

private:
    // Where the key is, or where it would go.
    qsizetype lowerBound(QStringView key, bool *found) const;
    QList<Entry> m_entries;
};

// Inline, as values are moved and dropped in great numbers while a tree is built: most of them
// empty, which costs a few tests here.
inline PlistValue::PlistValue(PlistValue &&other) noexcept
    : m_type(other.m_type), m_text(std::move(other.m_text)), m_array(std::move(other.m_array)),
      m_dict(std::move(other.m_dict))
{
    other.m_type = Type::Invalid;
}

inline PlistValue::~PlistValue() = default;
