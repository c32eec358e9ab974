/*
 * Holds a property-list value as a type tag with either text or a container on the heap, and a
 * dictionary as a list of entries sorted by key. Scalars stay in textual form: the from... methods
 * format into it and the to... methods parse it when asked. Dictionary lookups rest on one binary
 * search, which needs the entries strictly ascending with no key twice; insert, operator[] and
 * fromEntries keep them so. An Array or Dict tag goes with a non-null pointer, which comparison
 * dereferences without a test.
 */
#include "platform/PlistValue.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>
#include <algorithm>
#include <vector>

PlistValue::PlistValue(const QString &text) : m_type(Type::String), m_text(text) {}

PlistValue::PlistValue(QString &&text) : m_type(Type::String), m_text(std::move(text)) {}

PlistValue::PlistValue(const char *utf8) : m_type(Type::String), m_text(QString::fromUtf8(utf8)) {}

PlistValue::PlistValue(PlistArray array)
    : m_type(Type::Array), m_array(std::make_unique<PlistArray>(std::move(array)))
{
}

PlistValue::PlistValue(PlistDict dict)
    : m_type(Type::Dict), m_dict(std::make_unique<PlistDict>(std::move(dict)))
{
}

PlistValue::PlistValue(const PlistValue &other) : m_type(other.m_type), m_text(other.m_text)
{
    // The copy owns a list object of its own, though QList's implicit sharing puts off copying the
    // elements until one side is modified.
    if (other.m_array)
        m_array = std::make_unique<PlistArray>(*other.m_array);
    if (other.m_dict)
        m_dict = std::make_unique<PlistDict>(*other.m_dict);
}

PlistValue &PlistValue::operator=(const PlistValue &other)
{
    // The copy is complete before the old contents are released, so a value can be assigned one of
    // its own elements.
    if (this != &other) {
        PlistValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PlistValue &PlistValue::operator=(PlistValue &&other) noexcept
{
    if (this != &other) {
        m_type = other.m_type;
        m_text = std::move(other.m_text);
        m_array = std::move(other.m_array);
        m_dict = std::move(other.m_dict);
        // The pointers have just been taken, so a source left tagged Array or Dict would make
        // operator== dereference null.
        other.m_type = Type::Invalid;
    }
    return *this;
}

PlistValue PlistValue::fromInteger(qint64 value)
{
    return fromText(Type::Integer, QString::number(value));
}

PlistValue PlistValue::fromReal(double value)
{
    // Seventeen significant digits bring a double back exactly when parsed, at the price of longer
    // text: 0.1 is stored as 0.10000000000000001.
    return fromText(Type::Real, QString::number(value, 'g', 17));
}

PlistValue PlistValue::fromBool(bool value)
{
    return fromText(Type::Boolean, value ? QStringLiteral("true") : QStringLiteral("false"));
}

PlistValue PlistValue::fromDate(const QDateTime &value)
{
    // Converted to UTC before formatting, as the Z is a quoted literal and not derived from the
    // value: 14:30 at two hours ahead of UTC is stored as 12:30:00Z. Fractions of a second are
    // dropped.
    return fromText(Type::Date, value.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")));
}

PlistValue PlistValue::fromData(const QByteArray &bytes)
{
    return fromText(Type::Data, QString::fromLatin1(bytes.toBase64()));
}

// The text is not checked here; malformed digits or dates show up when a to... method parses them.
// For the container kinds the text is ignored and an empty container results, which keeps the tag
// and the pointer in step.
PlistValue PlistValue::fromText(Type type, QString text)
{
    PlistValue value;
    if (type == Type::Array)
        return PlistValue(PlistArray());
    if (type == Type::Dict)
        return PlistValue(PlistDict());
    value.m_type = type;
    value.m_text = std::move(text);
    return value;
}

bool PlistValue::hasText() const
{
    switch (m_type) {
    case Type::String:
    case Type::Integer:
    case Type::Real:
    case Type::Boolean:
    case Type::Date:
        return true;
    // Data lands here too, although text() returns its base64 form.
    default:
        return false;
    }
}

// Strings are parsed as well, so a String "42" gives 42. Text that does not parse, such as "4x",
// and kinds without a number give 0 with *ok false; pass ok to tell that from a real 0.
qint64 PlistValue::toInteger(bool *ok) const
{
    bool parsed = false;
    qint64 result = 0;
    if (m_type == Type::Integer || m_type == Type::String) {
        result = m_text.trimmed().toLongLong(&parsed, 10);
    } else if (m_type == Type::Real) {
        const double real = m_text.toDouble(&parsed);
        // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
        result = parsed ? qint64(real) : 0;
    } else if (m_type == Type::Boolean) {
        parsed = true;
        result = toBool() ? 1 : 0;
    }
    if (ok)
        *ok = parsed;
    return parsed ? result : 0;
}

double PlistValue::toReal(bool *ok) const
{
    bool parsed = false;
    double result = 0;
    // The C locale keeps the decimal separator a point whatever the user's settings are.
    if (m_type == Type::Integer || m_type == Type::Real || m_type == Type::String)
        result = QLocale::c().toDouble(m_text.trimmed(), &parsed);
    else if (m_type == Type::Boolean) {
        parsed = true;
        result = toBool() ? 1 : 0;
    }
    if (ok)
        *ok = parsed;
    return parsed ? result : 0;
}

// Only the exact text "true" counts for a Boolean, and a number is true when it parses to
// something other than 0. A String is false even when it reads "true".
bool PlistValue::toBool() const
{
    if (m_type == Type::Boolean)
        return m_text == QLatin1String("true");
    if (m_type == Type::Integer || m_type == Type::Real)
        return toReal() != 0;
    return false;
}

QDateTime PlistValue::toDate() const
{
    if (m_type != Type::Date)
        return QDateTime();
    QDateTime date = QDateTime::fromString(m_text.trimmed(), Qt::ISODate);
    // Text without a zone marker parses as local time. Setting the zone keeps the clock reading
    // and changes what it means, so 12:00:00 without a Z becomes 12:00 UTC on every machine.
    if (date.isValid() && date.timeSpec() == Qt::LocalTime)
        date.setTimeZone(QTimeZone::utc());
    return date;
}

QByteArray PlistValue::toData() const
{
    if (m_type != Type::Data)
        return QByteArray();
    // Decoding skips characters outside the base64 alphabet, so line breaks and indentation within
    // the text do no harm.
    return QByteArray::fromBase64(m_text.toLatin1());
}

// Scalars compare by their text, not by the number or moment it stands for: Real "1.0" and Real
// "1" differ, as do Integer "1" and Real "1".
bool PlistValue::operator==(const PlistValue &other) const
{
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case Type::Array:
        return *m_array == *other.m_array;
    case Type::Dict:
        return *m_dict == *other.m_dict;
    default:
        return m_text == other.m_text;
    }
}

namespace {

// The UTF-16 code-unit order of QString's own comparison. Keys are short and mostly differ in
// their first units, and every item lookup compares a few of them: done here it is a few
// instructions rather than a call into Qt's general string comparison.
int compareKeys(QStringView a, QStringView b)
{
    const char16_t *x = a.utf16();
    const char16_t *y = b.utf16();
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    }
    // When one key is a prefix of the other the shorter comes first, so "ab" sorts before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

qsizetype PlistDict::lowerBound(QStringView key, bool *found) const
{
    // The answer stays within low..high. With keys a, c, e and a search for d, c is smaller so low
    // becomes 2, then e is larger so high becomes 2, and 2 is returned: the place where d keeps
    // the order.
    qsizetype low = 0;
    qsizetype high = m_entries.size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        const int order = compareKeys(m_entries.at(middle).key, key);
        if (order == 0) {
            *found = true;
            return middle;
        }
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    *found = false;
    return low;
}

const PlistValue *PlistDict::find(QStringView key) const
{
    bool found = false;
    const qsizetype at = lowerBound(key, &found);
    return found ? &m_entries.at(at).value : nullptr;
}

const PlistValue *PlistDict::find(QStringView key, qsizetype *hint) const
{
    // The hint is only a guess: one out of range or at another key falls through to the search,
    // and a failed search leaves it as it was.
    const qsizetype guess = *hint;
    if (guess >= 0 && guess < m_entries.size() && compareKeys(m_entries.at(guess).key, key) == 0)
        return &m_entries.at(guess).value;
    bool found = false;
    const qsizetype at = lowerBound(key, &found);
    if (!found)
        return nullptr;
    *hint = at;
    return &m_entries.at(at).value;
}

// The pointer leads into the entry list, so it must not be kept across an insertion or removal.
PlistValue *PlistDict::find(QStringView key)
{
    bool found = false;
    const qsizetype at = lowerBound(key, &found);
    return found ? &m_entries[at].value : nullptr;
}

QString PlistDict::string(QStringView key) const
{
    const PlistValue *value = find(key);
    return value ? value->toString() : QString();
}

void PlistDict::insert(const QString &key, PlistValue value)
{
    // Files list keys in order, so appending is the common case.
    if (m_entries.isEmpty() || compareKeys(m_entries.constLast().key, key) < 0) {
        m_entries.append(Entry{key, std::move(value)});
        return;
    }
    // Reached when the key is not beyond the last one: it either replaces a value in place or
    // moves the later entries up.
    bool found = false;
    const qsizetype at = lowerBound(key, &found);
    if (found)
        m_entries[at].value = std::move(value);
    else
        m_entries.insert(at, Entry{key, std::move(value)});
}

namespace {

// The first eight UTF-16 code units of a key as two integers that compare as the units do,
// so that sorting mostly compares integers held side by side, not strings spread over memory.
struct SortKey
{
    quint64 high = 0;
    quint64 low = 0;
    qsizetype index = 0;
};

SortKey sortKeyOf(const QString &key, qsizetype index)
{
    SortKey sortKey;
    sortKey.index = index;
    const qsizetype size = std::min<qsizetype>(key.size(), 8);
    for (qsizetype i = 0; i < size; ++i) {
        quint64 &half = i < 4 ? sortKey.high : sortKey.low;
        // The first unit goes into the top 16 bits, so integer order equals unit order: "ab" gives
        // high 0x0061006200000000 and low 0. Missing units stay zero, which sorts a prefix first.
        half |= quint64(key.at(i).unicode()) << (16 * (3 - (i % 4)));
    }
    return sortKey;
}

} // namespace

PlistDict PlistDict::fromEntries(QList<Entry> entries)
{
    PlistDict dict;
    const auto notAscending = [](const Entry &a, const Entry &b) {
        // Equal neighbours count as out of order too, so a list with a repeated key takes the
        // sorting path below, which drops the repeats.
        return compareKeys(a.key, b.key) >= 0;
    };
    if (std::adjacent_find(entries.cbegin(), entries.cend(), notAscending) == entries.cend()) {
        dict.m_entries = std::move(entries);
        return dict;
    }
    std::vector<SortKey> order;
    order.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i)
        order.push_back(sortKeyOf(entries.at(i).key, i));
    // Equal keys stay in the order they came, so that the last of them can be kept.
    const auto compareKeys = [&entries](const SortKey &a, const SortKey &b) {
        if (a.high != b.high)
            return a.high < b.high ? -1 : 1;
        if (a.low != b.low)
            return a.low < b.low ? -1 : 1;
        // Equal integers prove only that the first eight units agree, with zeros for absent ones;
        // longer keys are settled by comparing the full text.
        return QStringView(entries.at(a.index).key).compare(entries.at(b.index).key);
    };
    std::sort(order.begin(), order.end(), [&](const SortKey &a, const SortKey &b) {
        const int byText = compareKeys(a, b);
        return byText != 0 ? byText < 0 : a.index < b.index;
    });
    dict.m_entries.reserve(qsizetype(order.size()));
    for (size_t i = 0; i < order.size(); ++i) {
        // Skips an entry whose successor has the same key. Entries a=1, b=2, a=3 sort to a=1, a=3,
        // b=2, and a=3 and b=2 remain. The comparison looks forward only, so it never reads a key
        // already moved out below.
        if (i + 1 < order.size() && compareKeys(order[i], order[i + 1]) == 0)
            continue;
        dict.m_entries.append(std::move(entries[order[i].index]));
    }
    return dict;
}

bool PlistDict::remove(QStringView key)
{
    bool found = false;
    const qsizetype at = lowerBound(key, &found);
    if (found) {
        m_entries.removeAt(at);
        return true;
    }
    return false;
}

// Merely reading a missing key through this adds an Invalid entry; use find to look without
// changing. The reference holds until the next insertion or removal.
PlistValue &PlistDict::operator[](const QString &key)
{
    bool found = false;
    const qsizetype at = lowerBound(key, &found);
    if (found)
        return m_entries[at].value;
    m_entries.insert(at, Entry{key, PlistValue()});
    return m_entries[at].value;
}

QStringList PlistDict::keys() const
{
    QStringList result;
    result.reserve(m_entries.size());
    for (const Entry &entry : m_entries)
        result.append(entry.key);
    return result;
}
