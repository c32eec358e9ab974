/*
 * Fills a port pop-up from the port list and turns its current row back into a device file.
 */
#include "geo/panel/SerialPortPopup.h"

#include <QComboBox>

namespace SerialPortPopup {

GPSImport::PortList fill(QComboBox *popup, const QStringList &devicePaths,
                         const QList<QPair<QString, QString>> &byIdNames)
{
    // Collected before clear(), because these titles are the fallback list.
    QStringList previous;
    for (int i = 0; i < popup->count(); ++i)
        previous.append(popup->itemText(i));
    GPSImport::PortList list = GPSImport::listSerialPorts(devicePaths, byIdNames, previous);
    popup->clear();
    popup->addItems(list.titles);
    popup->setCurrentIndex(list.selected);
    return list;
}

QString deviceFile(const QComboBox *popup)
{
    // Also true for an empty pop-up, where the index -1 equals 0 - 1.
    if (popup->currentIndex() == popup->count() - 1)
        return {};
    return GPSImport::deviceFileOfPort(popup->currentText());
}

} // namespace SerialPortPopup
