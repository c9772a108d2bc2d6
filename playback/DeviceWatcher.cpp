/*
 * Registers a COM notification client with a device enumerator so that a callback runs when the
 * default console render device changes. Watch obtains the enumerator, wraps the callback in a
 * Client and registers it. Unwatch undoes this in reverse order, and the destructor calls it. The
 * Client ignores every other notification and returns S_OK for it.
 */
#include "DeviceWatcher.h"

#include <windows.h>

#include <mmdeviceapi.h>

#include "ComRefCount.h"
#include "DeviceEnumerator.h"

class DeviceWatcher::Client : public ComRefCount<IMMNotificationClient> {
public:
    explicit Client(std::function<void()> notice) : notice_(std::move(notice)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IMMNotificationClient))) {
            *out = static_cast<IMMNotificationClient*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        // Windows names the new default once per role; one move suffices.
        if (flow == eRender && role == eConsole) notice_();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

private:
    std::function<void()> notice_;
};

bool DeviceWatcher::Watch(std::function<void()> defaultChanged) {
    // A second Watch first drops the earlier enumerator and client.
    Unwatch();
    if (FAILED(CreateDeviceEnumerator(&enumerator))) {
        enumerator = nullptr;
        return false;
    }
    // The client starts with one reference, which the watcher holds until Unwatch releases it.
    client = new Client(std::move(defaultChanged));
    if (FAILED(enumerator->RegisterEndpointNotificationCallback(client))) {
        Unwatch();
        return false;
    }
    return true;
}

void DeviceWatcher::Unwatch() {
    // Unregisters while both pointers still hold, before either reference is dropped.
    if (enumerator && client) enumerator->UnregisterEndpointNotificationCallback(client);
    if (client) client->Release();
    client = nullptr;
    if (enumerator) enumerator->Release();
    enumerator = nullptr;
}
