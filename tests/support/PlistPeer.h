// Python's plistlib (/usr/bin/python3) as a second opinion on property lists: it reads what
// we write and writes what we read, compared through JSON. Header-only, so that only tests
// that link the platform library see PlistValue. Safe on any thread.
#pragma once

#include "platform/PlistValue.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <optional>

namespace PlistPeer {

inline QString python()
{
    return QStringLiteral("/usr/bin/python3");
}

// Scalars other than strings and booleans carry a tag, so that kinds are compared too.
inline constexpr const char *kScript = R"PY(
import base64, datetime, json, plistlib, sys

def to_json(v):
    if isinstance(v, dict):
        return {k: to_json(x) for k, x in v.items()}
    if isinstance(v, list):
        return [to_json(x) for x in v]
    if isinstance(v, bool):
        return v
    if isinstance(v, int):
        return {"integer": str(v)}
    if isinstance(v, float):
        return {"real": v}
    if isinstance(v, datetime.datetime):
        return {"date": v.strftime("%Y-%m-%dT%H:%M:%SZ")}
    if isinstance(v, bytes):
        return {"data": base64.b64encode(v).decode()}
    return v

def from_json(v):
    if isinstance(v, dict):
        if len(v) == 1 and "integer" in v:
            return int(v["integer"])
        if len(v) == 1 and "real" in v:
            return float(v["real"])
        if len(v) == 1 and "data" in v:
            return base64.b64decode(v["data"])
        return {k: from_json(x) for k, x in v.items()}
    if isinstance(v, list):
        return [from_json(x) for x in v]
    return v

mode, src, dst = sys.argv[1], sys.argv[2], sys.argv[3]
if mode == "read":
    with open(src, "rb") as f:
        value = plistlib.load(f)
    with open(dst, "w", encoding="utf-8") as f:
        json.dump(to_json(value), f, ensure_ascii=True)
else:
    with open(src, "r", encoding="utf-8") as f:
        value = from_json(json.load(f))
    fmt = plistlib.FMT_BINARY if mode == "write-binary" else plistlib.FMT_XML
    with open(dst, "wb") as f:
        plistlib.dump(value, f, fmt=fmt, sort_keys=False)
)PY";

inline bool run(const QString &mode, const QString &src, const QString &dst, QString *error)
{
    QProcess process;
    process.start(python(), {QStringLiteral("-c"), QString::fromUtf8(kScript), mode, src, dst});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    return true;
}

// plistlib's reading of a property-list file, as JSON; nullopt when plistlib refuses it.
inline std::optional<QJsonValue> readWithPlistlib(const QString &plistPath, const QString &scratch,
                                                  QString *error = nullptr)
{
    if (!run(QStringLiteral("read"), plistPath, scratch, error))
        return std::nullopt;
    QFile file(scratch);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Wrapped in an array so that a scalar root parses too.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + file.readAll() + "]");
    return doc.array().at(0);
}

// Writes a JSON value (in the tagged form above) as a property list through plistlib.
inline bool writeWithPlistlib(const QJsonValue &value, const QString &jsonScratch,
                              const QString &plistPath, bool binary = false,
                              QString *error = nullptr)
{
    QFile file(jsonScratch);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QJsonDocument doc(QJsonArray{value});
    QByteArray bytes = doc.toJson(QJsonDocument::Compact);
    bytes = bytes.mid(1, bytes.size() - 2); // unwrap the array
    file.write(bytes);
    file.close();
    return run(binary ? QStringLiteral("write-binary") : QStringLiteral("write"), jsonScratch,
               plistPath, error);
}

// Our tree in the same JSON form.
inline QJsonValue toJson(const PlistValue &value)
{
    switch (value.type()) {
    case PlistValue::Type::Dict: {
        QJsonObject object;
        for (const PlistDict::Entry &entry : *value.dict())
            object.insert(entry.key, toJson(entry.value));
        return object;
    }
    case PlistValue::Type::Array: {
        QJsonArray array;
        for (const PlistValue &element : *value.array())
            array.append(toJson(element));
        return array;
    }
    case PlistValue::Type::Integer:
        return QJsonObject{{QStringLiteral("integer"), QString::number(value.toInteger())}};
    case PlistValue::Type::Real:
        return QJsonObject{{QStringLiteral("real"), value.toReal()}};
    case PlistValue::Type::Boolean:
        return value.toBool();
    case PlistValue::Type::Date:
        return QJsonObject{{QStringLiteral("date"), value.toDate().toUTC().toString(
                                                        QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"))}};
    case PlistValue::Type::Data:
        return QJsonObject{
            {QStringLiteral("data"), QString::fromLatin1(value.toData().toBase64())}};
    case PlistValue::Type::String:
        return value.toString();
    case PlistValue::Type::Invalid:
        break;
    }
    return QJsonValue();
}

} // namespace PlistPeer
