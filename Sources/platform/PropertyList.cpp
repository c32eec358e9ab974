#include "PropertyList.h"

std::optional<PlistValue> PropertyList::parse(QByteArrayView, QString *error, const Limits &)
{
    if (error)
        *error = QStringLiteral("not implemented");
    return std::nullopt;
}

std::optional<PlistValue> PropertyList::readFile(const QString &, QString *error, const Limits &)
{
    if (error)
        *error = QStringLiteral("not implemented");
    return std::nullopt;
}

QByteArray PropertyList::toXml(const PlistValue &)
{
    return QByteArray();
}

bool PropertyList::writeFile(const QString &, const PlistValue &, QString *)
{
    return false;
}

bool PropertyList::isBinary(QByteArrayView bytes)
{
    return bytes.startsWith("bplist");
}
