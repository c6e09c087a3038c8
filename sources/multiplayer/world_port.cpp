/*
 * Holds the one port slot and its lock, both made on first use.
 */
#include "multiplayer/world_port.h"

namespace multiplayer::detail {

std::mutex &worldPortMutex() {
  static std::mutex mutex;
  return mutex;
}

WorldPort *&worldPortSlot() {
  static WorldPort *port = nullptr;
  return port;
}

} // namespace multiplayer::detail
