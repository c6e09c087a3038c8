// Test seam: loss of outgoing DTLS application records, to observe SCTP reliability settings.
#pragma once

namespace rtc::impl {

// Drops every `everyNth` outgoing application-data record of every connection; 0 drops none.
void setOutgoingLossForTesting(unsigned everyNth);

} // namespace rtc::impl
