// The pictures of the photos' pins in a KML. A user default (GoogleEarth.PinIconURL0 for the
// photo pin, GoogleEarth.PinIconURL1 for the camera pin) may name a picture on the web; without
// one, the KML names a picture of ours by its file name, and that picture goes beside the KML
// (and into the KMZ), so Earth viewers show the pins without a network. Pure functions and
// file writes; safe on any thread.
#pragma once

#include <QString>
#include <QStringList>

namespace EarthPins {

enum Pin { Photo = 0, Camera = 1 };

// The user default that may hold the pin's picture URL.
QString settingKey(Pin pin);
// The Icon href of the KML: the user's URL, else our picture's file name.
QString href(Pin pin);
// The file names of our pictures, as KMLs name them.
QStringList ownPictures();
// When href names one of our pictures, writes it into folder under that name; true when done
// or when href is the user's own URL. On failure, error says why.
bool provide(const QString &folder, const QString &href, QString *error = nullptr);

} // namespace EarthPins
