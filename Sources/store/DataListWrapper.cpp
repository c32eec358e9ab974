#include "DataListWrapper.h"

DataListWrapper::DataListWrapper()
{
    Reset();
}
DataListWrapper::~DataListWrapper() = default;
int DataListWrapper::Reset()
{
    return 0;
}
void DataListWrapper::release() {}
int DataListWrapper::OpenFromFile(const QString &)
{
    return -1;
}
int DataListWrapper::OpenFromData(const QByteArray &)
{
    return -1;
}
int DataListWrapper::SaveToFile(const QString &)
{
    return -1;
}
QByteArray DataListWrapper::ToData() const
{
    return QByteArray();
}
int DataListWrapper::GetHead(const QString &, QString *) const
{
    return -1;
}
int DataListWrapper::SetHead(const QString &, std::optional<QString>)
{
    return -1;
}
const PlistArray *DataListWrapper::GetItems() const
{
    return nullptr;
}
PlistArray *DataListWrapper::GetItems()
{
    return nullptr;
}
void DataListWrapper::SetItems(PlistArray) {}
PlistDict *DataListWrapper::GetItem(int)
{
    return nullptr;
}
const PlistDict *DataListWrapper::GetItem(int) const
{
    return nullptr;
}
int DataListWrapper::GetItemCount() const
{
    return 0;
}
int DataListWrapper::AddItem()
{
    return -1;
}
int DataListWrapper::DelItem(int)
{
    return -1;
}
int DataListWrapper::GetItemValue(int, const QString &, QString *) const
{
    return -1;
}
int DataListWrapper::SetItemValue(int, const QString &, std::optional<QString>)
{
    return -1;
}
PlistDict *DataListWrapper::head()
{
    return nullptr;
}
const PlistDict *DataListWrapper::head() const
{
    return nullptr;
}
