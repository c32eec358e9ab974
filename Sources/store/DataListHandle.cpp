#include "DataListHandle.h"

QString GetDataTypeString(int)
{
    return QString();
}
int GetDataTypeID(const QString &)
{
    return 1;
}

DataListHandle::DataListHandle() = default;
DataListHandle::~DataListHandle() = default;
bool DataListHandle::openFromFile(const QString &)
{
    return false;
}
bool DataListHandle::openFromData(const QByteArray &)
{
    return false;
}
bool DataListHandle::saveToFile(const QString &)
{
    return false;
}
QString DataListHandle::getHead(const QString &) const
{
    return QString();
}
bool DataListHandle::setHeadToValue(const QString &, std::optional<QString>)
{
    return false;
}
int DataListHandle::getItemCount() const
{
    return 0;
}
PlistDict *DataListHandle::getItemByIndex(int)
{
    return nullptr;
}
const PlistDict *DataListHandle::getItemByIndex(int) const
{
    return nullptr;
}
PlistDict *DataListHandle::getItemByID(int)
{
    return nullptr;
}
const PlistDict *DataListHandle::getItemByID(int) const
{
    return nullptr;
}
QString DataListHandle::getItemByIndex(const QString &, int) const
{
    return QString();
}
QString DataListHandle::getItemByID(const QString &, int) const
{
    return QString();
}
bool DataListHandle::setItemToValueByIndex(const QString &, std::optional<QString>, int)
{
    return false;
}
bool DataListHandle::setItemToValueByID(const QString &, std::optional<QString>, int)
{
    return false;
}
int DataListHandle::getItemIndexByID(int) const
{
    return -1;
}
QList<int> DataListHandle::getItemsIndexByID(const QList<int> &) const
{
    return {};
}
int DataListHandle::getItemIDByIndex(int) const
{
    return -1;
}
QList<int> DataListHandle::getItemsIDByIndex(const QList<int> &) const
{
    return {};
}
bool DataListHandle::addItem()
{
    return false;
}
bool DataListHandle::deleteItemByIndex(int)
{
    return false;
}
bool DataListHandle::deleteItemByID(int)
{
    return false;
}
bool DataListHandle::moveItemsByIDTo(const QList<int> &, int)
{
    return false;
}
void DataListHandle::flagItemsByIDTo(const QList<int> &, bool) {}
bool DataListHandle::sortItemsByKeyAscending(const QString &, bool)
{
    return true;
}
void DataListHandle::refreshIndexTable() {}
QDateTime DataListHandle::getCaptureDateByIndex(int) const
{
    return QDateTime();
}
QDateTime DataListHandle::getCaptureDateByID(int) const
{
    return QDateTime();
}
int DataListHandle::getDataTypeOfItemAtIndex(int) const
{
    return 1;
}
bool DataListHandle::setDataTypeForItemAtIndex(int, int)
{
    return false;
}
int DataListHandle::getItemCountOfDataType(int) const
{
    return 0;
}
int DataListHandle::leadingInteger(QStringView)
{
    return 0;
}
QDateTime DataListHandle::parseCaptureDate(QStringView)
{
    return QDateTime();
}
