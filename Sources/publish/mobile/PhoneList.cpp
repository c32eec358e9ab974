/*
 * Turns property lists of phones into plain name-and-size values and back. Both readers go through
 * one loader, which bounds file size and nesting, and then one entry parser, so vendor lists and
 * flat model lists obey the same rule: a bad entry is dropped and its neighbours stay. Sizes read
 * from a file may be fractional, while sizes typed by the user or written here are whole numbers.
 * No state is kept between calls.
 */
#include "publish/mobile/PhoneList.h"

#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "store/CommonFunctions.h"

#include <cmath>

namespace PhoneList {

namespace {

// Phone lists are small; a larger file is not one of ours.
constexpr qsizetype kMaxListBytes = 4 * 1024 * 1024;

std::optional<PlistArray> readArray(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    PlistLimits limits;
    limits.maxBytes = kMaxListBytes;
    // A vendor list nests four containers (list, vendor, PRODUCTS, model), so 8 leaves room to
    // spare.
    limits.maxDepth = 8;
    auto root = PropertyList::readFile(path, nullptr, limits);
    if (!root || !root->isArray())
        return std::nullopt;
    return *root->array();
}

std::optional<PhoneModel> modelOf(const PlistValue &entry)
{
    const PlistDict *dict = entry.dict();
    if (!dict)
        return std::nullopt;
    PhoneModel model;
    model.name = dict->string(u"MODEL");
    // A missing side leaves its flag false and so fails the check below like one that does not
    // convert. That check is written as !(side >= 1) because NaN compares false with everything
    // and would slip past side < 1; a side of 0.5 is refused too.
    bool widthOk = false, heightOk = false;
    const PlistValue *width = dict->find(u"WIDTH");
    const PlistValue *height = dict->find(u"HEIGHT");
    if (width)
        model.width = width->toReal(&widthOk);
    if (height)
        model.height = height->toReal(&heightOk);
    // A side of 0 or less would divide every layout rule by nothing.
    if (model.name.isEmpty() || !widthOk || !heightOk || !(model.width >= 1) ||
        !(model.height >= 1) || !std::isfinite(model.width) || !std::isfinite(model.height))
        return std::nullopt;
    return model;
}

QList<PhoneModel> modelsOf(const PlistArray &entries)
{
    QList<PhoneModel> models;
    for (const PlistValue &entry : entries) {
        if (auto model = modelOf(entry))
            models.append(*model);
    }
    return models;
}

} // namespace

QList<PhoneVendor> ReadVendorList(const QString &path)
{
    QList<PhoneVendor> vendors;
    const auto entries = readArray(path);
    if (!entries)
        return vendors;
    for (const PlistValue &entry : *entries) {
        const PlistDict *dict = entry.dict();
        if (!dict || dict->string(u"VENDOR").isEmpty())
            continue;
        PhoneVendor vendor;
        vendor.name = dict->string(u"VENDOR");
        // A vendor without a PRODUCTS array is still listed, with no models.
        if (const PlistValue *products = dict->find(u"PRODUCTS"); products && products->array())
            vendor.models = modelsOf(*products->array());
        vendors.append(vendor);
    }
    return vendors;
}

QList<PhoneModel> ReadModelList(const QString &path)
{
    const auto entries = readArray(path);
    return entries ? modelsOf(*entries) : QList<PhoneModel>();
}

bool WriteModelList(const QString &path, const QList<PhoneModel> &models)
{
    PlistArray entries;
    for (const PhoneModel &model : models) {
        PlistDict dict;
        dict.setString(QStringLiteral("MODEL"), model.name);
        // The cast cuts the fraction: 176.5 is written as 176. A side of at least 1 stays at least
        // 1, so modelOf accepts it when the file is read back.
        dict.insert(QStringLiteral("WIDTH"), PlistValue::fromInteger(qint64(model.width)));
        dict.insert(QStringLiteral("HEIGHT"), PlistValue::fromInteger(qint64(model.height)));
        entries.append(PlistValue(std::move(dict)));
    }
    return PropertyList::writeFile(path, PlistValue(std::move(entries)));
}

std::optional<PhoneModel> CustomModelFromFields(const QString &name, const QString &width,
                                                const QString &height)
{
    // Spaces around a number are forgiven, so " 176 " gives 176, but "176.5" and an empty field
    // fail toInt and no model is made.
    bool widthOk = false, heightOk = false;
    const int w = width.trimmed().toInt(&widthOk);
    const int h = height.trimmed().toInt(&heightOk);
    if (name.isEmpty() || !widthOk || !heightOk || w <= 0 || h <= 0)
        return std::nullopt;
    return PhoneModel{name, double(w), double(h)};
}

QString BundleListPath()
{
    return Resources::path(QStringLiteral("MobileList.plist"));
}

QString CustomListPath()
{
    return GetUserDataPath() + QStringLiteral("/CustomMobileList.plist");
}

QString PicturesFolderPath()
{
    return GetUserDataPath() + QStringLiteral("/Mobile Pictures");
}

} // namespace PhoneList
