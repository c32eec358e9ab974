// The serial-port pop-up shared by the receiver download window and the logger settings
// window: its list of ports and the device file of the port chosen. Main thread only.
#pragma once

#include "geo/panel/GPSImport.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QComboBox;

namespace SerialPortPopup {

// Lists the ports in the pop-up (keeping its titles when no port is found) and returns the
// list it showed.
GPSImport::PortList fill(QComboBox *popup, const QStringList &devicePaths,
                         const QList<QPair<QString, QString>> &byIdNames);
// The device file of the chosen port; empty for the last entry (USB) or none.
QString deviceFile(const QComboBox *popup);

} // namespace SerialPortPopup
