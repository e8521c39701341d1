// What the camera exports hand the camera object in place of a missing host callback.
#pragma once

namespace kestrio {

// Pull mode without an event callback: images are announced to nobody but can still be pulled.
void NullEventCallback(unsigned event, void *ctx);

}  // namespace kestrio
