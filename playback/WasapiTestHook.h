// Lets a test put its own device enumerator (and so its own endpoint and audio client) behind
// WasapiOutput, to drive the paths a real device seldom takes. Not for production use.
#pragma once

struct IMMDeviceEnumerator;

using EnumeratorFactory = long (*)(IMMDeviceEnumerator** out);

// A null factory restores the system's enumerator.
void SetEnumeratorFactoryForTesting(EnumeratorFactory factory);
