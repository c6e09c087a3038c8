// Server-reflexive and relayed candidates come from the STUN and TURN servers of the configuration.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string_view>
#include <thread>

#include "rtc_test_util.hpp"

using namespace rtctest;

namespace {

// Plays a STUN or TURN server on loopback and checks that a peer connection configured with it
// gathers candidates carrying the addresses it made up. The server thread copies the transaction
// id of a request into its reply, appends attributes and ends with a checksum; a TURN request
// without a user name is first answered with a challenge. Each test collects candidates through a
// Board until gathering completes, then drops the callbacks and the connection and waits for the
// cleanup before it reads the results.
uint32_t crc32(const uint8_t *data, size_t size) {
  uint32_t crc = 0xffffffff;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // Handles one bit per round: 0 - (crc & 1) is all ones if the low bit is set and zero if not,
    // so the polynomial is applied only when a one is shifted out.
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// A STUN server on 127.0.0.1 that answers every binding request with a made-up public address;
// as a TURN server it grants every allocation a made-up relayed address on loopback.
class FakeStunServer {
public:
  explicit FakeStunServer(bool turn = false) : mTurn(turn) {
    mSocket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(mSocket, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    // The port was left at zero, so the system picked a free one at bind; it is read back here for
    // the tests to put in their URLs.
    getsockname(mSocket, reinterpret_cast<sockaddr *>(&addr), &length);
    mPort = ntohs(addr.sin_port);
    // Started last, since the thread uses the socket at once.
    mThread = std::thread([this] { serve(); });
  }
  ~FakeStunServer() {
    // The order matters: the thread must have left its loop before the descriptor it polls is
    // closed.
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
      // The 20 ms limit lets the loop look at mStop even when no datagram arrives.
      if (poll(&pfd, 1, 20) <= 0)
        continue;
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      ssize_t n = recvfrom(mSocket, in, sizeof in, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
      bool turnRequest = mTurn && (in[1] == 0x03 || in[1] == 0x04 || in[1] == 0x08 || in[1] == 0x09);
      // 20 bytes is the size of a STUN header. Binding requests are answered in both modes, the
      // TURN methods only when mTurn is set.
      if (n < 20 || in[0] != 0x00 || (in[1] != 0x01 && !turnRequest))
        continue;
      ++mRequests;
      bool allocate = in[1] == 0x03;
      // Starts as a success response to the same method; the two length bytes stay zero until
      // setLength fills them in.
      std::vector<uint8_t> out = {0x01, in[1], 0, 0};
      out.insert(out.end(), in + 4, in + 20); // magic cookie and transaction id, as asked
      // The length field holds the unpadded size, while the value is filled with zeros to a
      // multiple of four: "nonce" is written with length 5 and three zero bytes after it.
      auto attribute = [&](uint16_t type, std::vector<uint8_t> value) {
        out.insert(out.end(), {uint8_t(type >> 8), uint8_t(type), uint8_t(value.size() >> 8), uint8_t(value.size())});
        out.insert(out.end(), value.begin(), value.end());
        while (out.size() % 4)
          out.push_back(0);
      };
      // The length leaves out the 20-byte header. `extra` counts an attribute that is still to be
      // appended, because integrity and fingerprint are computed over a header that already
      // includes them.
      auto setLength = [&](size_t extra) {
        size_t body = out.size() - 20 + extra;
        out[2] = uint8_t(body >> 8);
        out[3] = uint8_t(body);
      };
      if (turnRequest && !hasAttribute(in, size_t(n), 0x0006)) {
        // First ask for the long-term credentials: 401 with realm and nonce.
        out[0] = 0x01;
        out[1] = 0x13;
        // The error code is split into hundreds and remainder: 4 and 1 make 401.
        attribute(0x0009, {0, 0, 4, 1, 'U', 'n', 'a', 'u', 't', 'h'});
        attribute(0x0014, {'k', 'o', 'r', 'v', 'a', 'n', 'e'});
        attribute(0x0015, {'n', 'o', 'n', 'c', 'e'});
      } else if (turnRequest) {
        if (allocate) {
          // XOR-RELAYED-ADDRESS 127.0.0.1:45678, XOR-MAPPED-ADDRESS 203.0.113.7:40000, ten minutes.
          uint16_t relayPort = 45678 ^ 0x2112;
          uint32_t relay = 0x7f000001u ^ 0x2112a442u;
          // Port and address travel XORed with the magic cookie, the port with its upper half:
          // 45678 is 0xb26e and goes out as 0x937c.
          attribute(0x0016, {0x00, 0x01, uint8_t(relayPort >> 8), uint8_t(relayPort), uint8_t(relay >> 24),
                             uint8_t(relay >> 16), uint8_t(relay >> 8), uint8_t(relay)});
          uint16_t mappedPort = 40000 ^ 0x2112;
          uint32_t mapped = (203u << 24 | 113u << 8 | 7u) ^ 0x2112a442u;
          attribute(0x0020, {0x00, 0x01, uint8_t(mappedPort >> 8), uint8_t(mappedPort), uint8_t(mapped >> 24),
                             uint8_t(mapped >> 16), uint8_t(mapped >> 8), uint8_t(mapped)});
        }
        if (allocate || in[1] == 0x04)
          attribute(0x000d, {0x00, 0x00, 0x02, 0x58});
        // MESSAGE-INTEGRITY with the long-term key MD5("user:korvane:pass").
        unsigned char key[16];
        unsigned int keyLength = 0;
        std::string_view text = "user:korvane:pass";
        EVP_Digest(text.data(), text.size(), key, &keyLength, EVP_md5(), nullptr);
        // 4 bytes of attribute header and 20 of HMAC-SHA1. This must precede the HMAC call, which
        // covers the length field.
        setLength(24);
        unsigned char mac[20];
        unsigned int macLength = 0;
        HMAC(EVP_sha1(), key, int(keyLength), out.data(), out.size(), mac, &macLength);
        attribute(0x0008, std::vector<uint8_t>(mac, mac + 20));
      } else {
        // MAPPED-ADDRESS 203.0.113.7:40000 (a documentation address; nothing is sent there).
        attribute(0x0001, {0x00, 0x01, uint8_t(40000 >> 8), uint8_t(40000 & 0xff), 203, 0, 113, 7});
      }
      // Replaces any length set for the integrity attribute, now that it is part of the message,
      // and adds 8 for the fingerprint: 4 bytes of header and 4 of checksum.
      setLength(8);
      uint32_t fingerprint = crc32(out.data(), out.size()) ^ 0x5354554e;
      out.insert(out.end(), {0x80, 0x28, 0x00, 0x04, uint8_t(fingerprint >> 24), uint8_t(fingerprint >> 16),
                             uint8_t(fingerprint >> 8), uint8_t(fingerprint)});
      sendto(mSocket, out.data(), out.size(), 0, reinterpret_cast<sockaddr *>(&from), fromLength);
    }
  }

  // Walks the attributes after the header, rounding each length up to four: a value of 5 bytes
  // moves on by 4 + 8 = 12. Values are not read, so a length that runs past the message just ends
  // the loop.
  static bool hasAttribute(const uint8_t *message, size_t size, uint16_t type) {
    for (size_t at = 20; at + 4 <= size;) {
      uint16_t t = uint16_t(message[at] << 8 | message[at + 1]);
      size_t length = size_t(message[at + 2] << 8 | message[at + 3]);
      if (t == type)
        return true;
      at += 4 + ((length + 3) & ~size_t(3));
    }
    return false;
  }

  bool mTurn;
  int mSocket = -1;
  uint16_t mPort = 0;
  // Atomic, like the request counter, as the server thread and the test's thread both use it.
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
    // The callbacks write to locals of this test, so they are removed before the connection goes.
    pc.resetCallbacks();
  }
  rtc::Cleanup().wait();
  // A lower bound, since a client may repeat a request over UDP.
  EXPECT_GE(server.requests(), 1);
  bool host = false, reflexive = false;
  for (const auto &c : candidates) {
    if (c.type() == rtc::Candidate::Type::Host)
      host |= c.address() == "127.0.0.1";
    if (c.type() == rtc::Candidate::Type::ServerReflexive) {
      reflexive = true;
      EXPECT_EQ(c.address(), "203.0.113.7");
      EXPECT_EQ(c.port(), 40000);
      // A reflexive candidate names the local address it was derived from as raddr.
      EXPECT_NE(c.candidate().find("raddr 127.0.0.1"), std::string::npos) << c.candidate();
    }
  }
  EXPECT_TRUE(host);
  EXPECT_TRUE(reflexive);
}

TEST(RtcStun, RelayedCandidateFromTheConfiguredTurnServer) {
  FakeStunServer server(true);
  rtc::Configuration config = loopbackConfig();
  // The credentials must match the text from which FakeStunServer derives its key, or the
  // integrity of its replies would not verify.
  config.iceServers.emplace_back("turn:user:pass@127.0.0.1:" + std::to_string(server.port()) + "?transport=udp");
  Board board;
  std::vector<rtc::Candidate> candidates;
  bool complete = false;
  {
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
  bool relayed = false;
  // An allocation reply also carries a mapped address, so candidates of other types are passed
  // over.
  for (const auto &c : candidates) {
    if (c.type() != rtc::Candidate::Type::Relayed)
      continue;
    relayed = true;
    EXPECT_EQ(c.address(), "127.0.0.1");
    EXPECT_EQ(c.port(), 45678);
  }
  // Without this the test would pass with no relayed candidate at all, as the loop would check
  // nothing.
  EXPECT_TRUE(relayed);
}

} // namespace
