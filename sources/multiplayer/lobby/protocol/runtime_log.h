// The Protocol Buffers runtime's own messages (for example a string field that is not UTF-8) go to
// the engine log instead of standard error.
#pragma once

namespace multiplayer::lobby::protocol {

// Installs the runtime's log handler; call once, before threads use the messages. Repeated calls
// are harmless.
void routeRuntimeLog();

} // namespace multiplayer::lobby::protocol
