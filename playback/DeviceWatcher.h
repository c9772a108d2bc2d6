// Watches for a new default render device (the console role): Windows names one when headphones
// are plugged in, when the device that played goes away, or when the user picks another. The
// engine moves its output to it.
//
// Watch and Unwatch run on one thread, inside a COM apartment; the notice comes on the system's
// notification thread and must not block. Windows only.
#pragma once

#include <functional>

struct IMMDeviceEnumerator;

class DeviceWatcher {
public:
    DeviceWatcher() = default;
    ~DeviceWatcher() { Unwatch(); }
    DeviceWatcher(const DeviceWatcher&) = delete;
    DeviceWatcher& operator=(const DeviceWatcher&) = delete;

    // False when the system offers no notifications; the output then only notices a lost device.
    bool Watch(std::function<void()> defaultChanged);
    void Unwatch();

    class Client;

private:
    IMMDeviceEnumerator* enumerator = nullptr;
    Client* client = nullptr;
};
