// Where the maps, publishing and export subsystems plug into the album document: each
// registers a factory once at start-up (from main, before any album opens); the document
// and the controller ask here for their instances. Without a registered factory the null
// stand-ins are made. Main thread only.
#pragma once

#include "app/ExportServices.h"
#include "app/MapsServices.h"
#include "app/PublishingServices.h"

#include <functional>
#include <memory>

class QWidget;

namespace AlbumServices {

using MapsFactory = std::function<std::unique_ptr<MapsServices>(OVSDocument *)>;
using PublishingFactory = std::function<std::unique_ptr<PublishingServices>(OVSDocument *)>;
using ExportFactory = std::function<std::unique_ptr<ExportServices>(OVSDocument *)>;

void registerMaps(MapsFactory factory);
void registerPublishing(PublishingFactory factory);
void registerExport(ExportFactory factory);

// document may be null for the controller's own instance.
std::unique_ptr<MapsServices> makeMaps(OVSDocument *document);
std::unique_ptr<PublishingServices> makePublishing(OVSDocument *document);
std::unique_ptr<ExportServices> makeExport(OVSDocument *document);

// The alert the stand-ins show on the album window (or application-modal without one).
void showNotAvailable(OVSDocument *document);
void showNotAvailable(QWidget *window);
// How the document's window is found, set by the document: the registry knows it by name only.
void setWindowOfDocument(QWidget *(*windowOf)(OVSDocument *document));

} // namespace AlbumServices
