// Whether the computer has a Bluetooth adapter and whether it is powered, as BlueZ tells it on
// the system bus (org.bluez, org.bluez.Adapter1). Static; main thread or job threads alike;
// each call asks the bus afresh, with a short deadline.
#pragma once

class BluetoothAdapter
{
public:
    enum class State {
        None,    // no bus, no BlueZ, or no adapter
        Unknown, // an adapter whose power state could not be read
        Off,
        On,
    };
    static State state();
};
