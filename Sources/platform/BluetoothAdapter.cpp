/*
 * Asks BlueZ over D-Bus for its whole object tree and reduces the answer to one adapter state.
 * state builds the GetManagedObjects call, askSystemBus sends it over a short-lived private
 * connection, and readManagedObjects turns the reply into nested maps that state searches for an
 * adapter. Errors are not reported separately: a failed connection, a timeout or an error reply
 * all end as State::None. The only state shared between calls is the atomic counter that names the
 * connections.
 */
#include "platform/BluetoothAdapter.h"

#include <QAtomicInt>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>
#include <QVariantMap>

namespace {

// Limits how long the blocking call can hold its thread: 3000 ms, after which the reply is an
// error and state gives None.
constexpr int kBusTimeoutMs = 3000;
const QString kDefaultSystemBusAddress = QStringLiteral("unix:path=/run/dbus/system_bus_socket");
const QString kService = QStringLiteral("org.bluez");
const QString kAdapterInterface = QStringLiteral("org.bluez.Adapter1");

using InterfaceProperties = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceProperties>;

// a{oa{sa{sv}}}, read by hand so that no meta types need registering.
ManagedObjects readManagedObjects(const QDBusArgument &argument)
{
    ManagedObjects objects;
    // Reading moves a cursor through the argument, so each begin needs its matching end in this
    // order. One outer entry might be /org/bluez/hci0 with the interface org.bluez.Adapter1, which
    // in turn holds Powered = true.
    argument.beginMap();
    while (!argument.atEnd()) {
        QDBusObjectPath path;
        InterfaceProperties interfaces;
        argument.beginMapEntry();
        argument >> path;
        argument.beginMap();
        while (!argument.atEnd()) {
            QString name;
            QVariantMap properties;
            argument.beginMapEntry();
            argument >> name >> properties;
            argument.endMapEntry();
            interfaces.insert(name, properties);
        }
        argument.endMap();
        argument.endMapEntry();
        objects.insert(path, interfaces);
    }
    argument.endMap();
    return objects;
}

// Qt's shared system-bus connection stays dead once the bus it met has gone (a restarted
// dbus-daemon), and libdbus keeps the first address it read; so each question gets a
// connection of its own to the address in force. It is asked rarely.
QDBusMessage askSystemBus(const QDBusMessage &call)
{
    // Qt looks connections up by name, so two threads asking at once must not use the same one:
    // the first to finish would disconnect the other's. The counter gives orvo-bluetooth-0,
    // orvo-bluetooth-1 and so on.
    static QAtomicInt serial;
    const QString name = QStringLiteral("orvo-bluetooth-%1").arg(serial.fetchAndAddRelaxed(1));
    // Stays an invalid message if the connection fails, which state treats as no adapter. The
    // inner block makes the QDBusConnection object go before its name is disconnected, so no
    // reference keeps the connection open.
    QDBusMessage reply;
    {
        const QString address =
            qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS", kDefaultSystemBusAddress);
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        if (bus.isConnected())
            reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
    }
    QDBusConnection::disconnectFromBus(name);
    return reply;
}

} // namespace

BluetoothAdapter::State BluetoothAdapter::state()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        kService, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
        QStringLiteral("GetManagedObjects"));
    const QDBusMessage reply = askSystemBus(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return State::None;
    const QVariant first = reply.arguments().first();
    if (!first.canConvert<QDBusArgument>())
        return State::None;
    const ManagedObjects objects = readManagedObjects(first.value<QDBusArgument>());
    // The map is sorted by object path and the first adapter decides: with hci0 off and hci1 on,
    // the result is Off. Objects without the adapter interface, such as paired devices, are passed
    // over.
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        const auto adapter = it->constFind(kAdapterInterface);
        if (adapter == it->cend())
            continue;
        const QVariant powered = adapter->value(QStringLiteral("Powered"));
        // A missing property gives an invalid QVariant, whose type is not Bool either, so it also
        // ends as Unknown and is not mistaken for Off.
        if (powered.typeId() != QMetaType::Bool)
            return State::Unknown;
        return powered.toBool() ? State::On : State::Off;
    }
    return State::None;
}
