// Session descriptions (SDP of a WebRTC data-channel session) and ICE candidates.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace rtc {

class Candidate {
public:
  enum class Type { Unknown, Host, ServerReflexive, PeerReflexive, Relayed };
  enum class TransportType { Unknown, Udp, Tcp };

  Candidate();
  // Accepts "a=candidate:...", or "candidate:..."; throws std::invalid_argument when the text is
  // not a well-formed candidate attribute.
  explicit Candidate(std::string candidate, std::string mid = "");

  std::string candidate() const; // "candidate:..." without the "a=" prefix
  std::string mid() const;
  Type type() const { return mType; }
  TransportType transportType() const { return mTransport; }
  uint32_t priority() const { return mPriority; }
  unsigned component() const { return mComponent; }
  std::string address() const { return mAddress; }
  uint16_t port() const { return mPort; }
  std::string foundation() const { return mFoundation; }

  operator std::string() const; // the SDP attribute line: "a=candidate:..."

private:
  std::string mText; // without prefix
  std::string mMid;
  std::string mFoundation;
  unsigned mComponent = 0;
  TransportType mTransport = TransportType::Unknown;
  uint32_t mPriority = 0;
  std::string mAddress;
  uint16_t mPort = 0;
  Type mType = Type::Unknown;
};

class Description {
public:
  enum class Type { Unspec, Offer, Answer, Pranswer, Rollback };
  enum class Role { ActPass, Passive, Active };

  // Parses SDP text; a=setup in the text wins over `role`. Throws std::invalid_argument on text
  // that is not SDP.
  Description(const std::string &sdp, Type type = Type::Unspec, Role role = Role::ActPass);
  Description(const std::string &sdp, const std::string &typeString);

  Type type() const { return mType; }
  std::string typeString() const { return typeToString(mType); }
  Role role() const { return mRole; }
  std::optional<std::string> iceUfrag() const { return mIceUfrag; }
  std::optional<std::string> icePwd() const { return mIcePwd; }
  // "sha-256" fingerprint as upper-case hex pairs joined by ':'.
  std::optional<std::string> fingerprint() const { return mFingerprint; }
  bool hasApplication() const { return mHasApplication; }
  std::string dataMid() const { return mDataMid; }
  std::optional<uint16_t> sctpPort() const { return mSctpPort; }
  std::optional<size_t> maxMessageSize() const { return mMaxMessageSize; }
  std::vector<Candidate> candidates() const { return mCandidates; }
  bool ended() const { return mEnded; }

  void addCandidate(Candidate candidate);
  void endCandidates() { mEnded = true; }

  std::string generateSdp(const std::string &eol = "\r\n") const;
  operator std::string() const { return generateSdp(); }

  static std::string typeToString(Type type);
  static Type stringToType(const std::string &typeString);

  // One m= section in order; only the data-channel section is used, others are answered rejected.
  struct Media {
    std::string line; // the "m=" line
    std::string mid;
    bool data = false;
  };
  const std::vector<Media> &media() const { return mMedia; }

  // Builds a local description of a data-channel session.
  struct Local {
    Type type;
    Role role;
    std::string mid;
    std::string iceUfrag;
    std::string icePwd;
    std::string fingerprint;
    uint16_t sctpPort;
    size_t maxMessageSize;
    uint64_t sessionId;
    std::vector<Media> media; // empty: the data section alone
  };
  explicit Description(const Local &local);

private:
  Type mType = Type::Unspec;
  Role mRole = Role::ActPass;
  std::optional<std::string> mIceUfrag, mIcePwd, mFingerprint;
  bool mHasApplication = false;
  std::string mDataMid;
  std::optional<uint16_t> mSctpPort;
  std::optional<size_t> mMaxMessageSize;
  std::vector<Candidate> mCandidates;
  bool mEnded = false;
  uint64_t mSessionId = 0;
  std::vector<Media> mMedia;
};

std::ostream &operator<<(std::ostream &out, Description::Type type);

} // namespace rtc
