// What an audio output calls, once, from its audio thread when its device has gone away. It must
// not block or allocate: the owner only notes the loss and wakes the thread that restarts output.
#pragma once

#include <functional>

using OutputLostNotice = std::function<void()>;
