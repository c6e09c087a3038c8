// Test seams: loss of outgoing SCTP packets with user data, to observe SCTP reliability settings; a
// connection that falls silent without a goodbye, as when its process is killed; a stalled loop.
#pragma once

#include <chrono>
#include <string>

namespace rtc::impl {

// Drops every `everyNth` outgoing SCTP packet that carries user data, over all connections; 0 drops
// none.
void setOutgoingLossForTesting(unsigned everyNth);

// From now on the connection whose local ICE user fragment is `localUfrag` neither sends nor reads
// any DTLS record (ICE itself carries on); false lets it talk again. False when no such connection.
bool setSilentForTesting(const std::string &localUfrag, bool silent);

// Keeps the network thread busy for `duration`, as a starved process would; returns when it is free.
void stallNetworkForTesting(std::chrono::milliseconds duration);

} // namespace rtc::impl
