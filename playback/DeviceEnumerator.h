// The device enumerator behind the WASAPI output and the device watcher: the system's, or the one
// a test installed (WasapiTestHook.h).
#pragma once

struct IMMDeviceEnumerator;

long CreateDeviceEnumerator(IMMDeviceEnumerator** out);
