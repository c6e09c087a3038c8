// Server-reflexive candidates come from the STUN server of the configuration.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "rtc_test_util.hpp"

using namespace rtctest;

namespace {

uint32_t crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xffffffff;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// A STUN server on 127.0.0.1 that answers every binding request with a made-up public address.
class FakeStunServer {
 public:
  FakeStunServer() {
    mSocket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(mSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    getsockname(mSocket, reinterpret_cast<sockaddr*>(&addr), &length);
    mPort = ntohs(addr.sin_port);
    mThread = std::thread([this] { serve(); });
  }
  ~FakeStunServer() {
    mStop = true;
    mThread.join();
    close(mSocket);
  }
  uint16_t port() const { return mPort; }
  int requests() const { return mRequests; }

 private:
  void serve() {
    uint8_t in[1500];
    while (!mStop) {
      pollfd pfd{mSocket, POLLIN, 0};
      if (poll(&pfd, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      ssize_t n = recvfrom(mSocket, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n < 20 || in[0] != 0x00 || in[1] != 0x01) continue;  // binding requests only
      ++mRequests;
      std::vector<uint8_t> out = {0x01, 0x01, 0, 0};
      out.insert(out.end(), in + 4, in + 20);  // magic cookie and transaction id, as asked
      // MAPPED-ADDRESS 203.0.113.7:40000 (a documentation address; nothing is sent there).
      uint16_t port = 40000;
      uint32_t address = 203u << 24 | 0u << 16 | 113u << 8 | 7u;
      out.insert(out.end(), {0x00, 0x01, 0x00, 0x08, 0x00, 0x01, uint8_t(port >> 8), uint8_t(port),
                             uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)});
      auto setLength = [&](size_t body) {
        out[2] = uint8_t(body >> 8);
        out[3] = uint8_t(body);
      };
      setLength(out.size() - 20 + 8);
      uint32_t fingerprint = crc32(out.data(), out.size()) ^ 0x5354554e;
      out.insert(out.end(), {0x80, 0x28, 0x00, 0x04, uint8_t(fingerprint >> 24), uint8_t(fingerprint >> 16),
                             uint8_t(fingerprint >> 8), uint8_t(fingerprint)});
      sendto(mSocket, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }

  int mSocket = -1;
  uint16_t mPort = 0;
  std::atomic<bool> mStop{false};
  std::atomic<int> mRequests{0};
  std::thread mThread;
};

TEST(RtcStun, ServerReflexiveCandidateFromTheConfiguredServer) {
  FakeStunServer server;
  rtc::Configuration config = loopbackConfig();
  config.iceServers.emplace_back("stun:127.0.0.1:" + std::to_string(server.port()));
  Board board;
  std::vector<rtc::Candidate> candidates;
  bool complete = false;
  {
    // Gathering only: the candidates go to no peer, so no check is ever sent to them.
    rtc::PeerConnection pc(config);
    pc.onLocalCandidate([&](rtc::Candidate c) { board.change([&] { candidates.push_back(c); }); });
    pc.onGatheringStateChange([&](rtc::PeerConnection::GatheringState s) {
      board.change([&] { complete = s == rtc::PeerConnection::GatheringState::Complete; });
    });
    pc.createDataChannel("reliable_data");
    pc.setLocalDescription(rtc::Description::Type::Offer);
    ASSERT_TRUE(board.waitFor([&] { return complete; }, 10s));
    pc.resetCallbacks();
  }
  rtc::Cleanup().wait();
  EXPECT_GE(server.requests(), 1);
  bool host = false, reflexive = false;
  for (const auto& c : candidates) {
    if (c.type() == rtc::Candidate::Type::Host) host |= c.address() == "127.0.0.1";
    if (c.type() == rtc::Candidate::Type::ServerReflexive) {
      reflexive = true;
      EXPECT_EQ(c.address(), "203.0.113.7");
      EXPECT_EQ(c.port(), 40000);
      EXPECT_NE(c.candidate().find("raddr 127.0.0.1"), std::string::npos) << c.candidate();
    }
  }
  EXPECT_TRUE(host);
  EXPECT_TRUE(reflexive);
}

}  // namespace
