#include "app/earth/EarthPins.h"

#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/WholeFile.h"

#include <QFile>

namespace EarthPins {

namespace {

// Our picture of each pin: its resource, and the name it has beside a KML, chosen so that it
// stands apart from the photos and pages beside which a KML may be saved.
struct Picture
{
    const char *resource;
    const char *fileName;
};
constexpr Picture kPictures[] = {{"images/pin-photo.png", "orvo-pin-photo.png"},
                                 {"images/pin-camera.png", "orvo-pin-camera.png"}};

} // namespace

QString settingKey(Pin pin)
{
    return QStringLiteral("GoogleEarth.PinIconURL%1").arg(int(pin));
}

QString href(Pin pin)
{
    const QString chosen = UserDefaults::standard().stringForKey(settingKey(pin)).trimmed();
    return chosen.isEmpty() ? QLatin1String(kPictures[pin].fileName) : chosen;
}

QStringList ownPictures()
{
    QStringList names;
    for (const Picture &picture : kPictures)
        names << QLatin1String(picture.fileName);
    return names;
}

bool provide(const QString &folder, const QString &href, QString *error)
{
    for (const Picture &picture : kPictures) {
        if (href != QLatin1String(picture.fileName))
            continue;
        QFile source(Resources::path(QLatin1String(picture.resource)));
        if (!source.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("the pin picture %1 is missing")
                             .arg(QLatin1String(picture.resource));
            return false;
        }
        return WholeFile::writeFile(folder + QLatin1Char('/') + href, source.readAll(), error,
                                    WholeFile::NoSync);
    }
    return true;
}

} // namespace EarthPins
