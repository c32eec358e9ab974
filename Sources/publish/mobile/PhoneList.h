// The phones the phone picture maker offers: the vendors of our own MobileList.plist, then a
// separator, then the custom vendor that holds the models the user keeps in
// CustomMobileList.plist. Plain values; reading and writing are safe on any thread.
#pragma once

#include <QList>
#include <QSizeF>
#include <QString>
#include <optional>

struct PhoneModel
{
    QString name;
    double width = 0;
    double height = 0;

    QSizeF screenSize() const { return QSizeF(width, height); }
    friend bool operator==(const PhoneModel &, const PhoneModel &) = default;
};

struct PhoneVendor
{
    QString name;
    QList<PhoneModel> models;
};

namespace PhoneList {

// The vendors of a list of vendor entries (VENDOR, PRODUCTS of MODEL, WIDTH, HEIGHT), in file
// order; entries without a vendor name or sizes that are not positive numbers are left out.
// Nothing for a missing or unreadable file.
QList<PhoneVendor> ReadVendorList(const QString &path);
// A list of model entries (the custom list); nothing for a missing or unreadable file.
QList<PhoneModel> ReadModelList(const QString &path);
// Writes model entries, sizes as integer numbers, whole or not at all.
bool WriteModelList(const QString &path, const QList<PhoneModel> &models);

// The custom model typed into the sheet, or nothing when the name is empty or a side is not a
// whole number above 0 (the sides are read as integers, as typed).
std::optional<PhoneModel> CustomModelFromFields(const QString &name, const QString &width,
                                                const QString &height);

QString BundleListPath();
QString CustomListPath();
QString PicturesFolderPath();

} // namespace PhoneList
