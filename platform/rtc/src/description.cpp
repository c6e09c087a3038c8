// SDP of WebRTC data-channel sessions and ICE candidate attributes: parsing and writing.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
#include <stdexcept>

#include "log.hpp"
#include "rtc/description.hpp"

namespace rtc {
namespace {

// Turns SDP text into Description and Candidate objects and writes descriptions back out. The
// parsing constructors reject bad input by throwing std::invalid_argument, and generateSdp builds
// fresh text from the stored fields, so a line that was not modelled is lost on a round trip. One
// media section, the first that matches the data channel, supplies the SCTP settings and the
// candidates; the others keep their m= line and mid so that an answer can repeat them in order.
// The small helpers at the top do the case folding, splitting and strict number parsing for both
// parsers.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Empty parts are dropped, so a run of separators counts as one: "a  b" split at the space gives
// "a" and "b". Callers that index the result therefore count non-empty fields.
std::vector<std::string> split(const std::string &text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep))
    if (!part.empty())
      parts.push_back(part);
  return parts;
}

// Succeeds only when the whole text is one number that fits T. For uint16_t "5000" is taken, while
// "5000x", "70000", "+5" and an empty text are refused. A refused text such as "5000x" may still
// have changed value, so the result must be tested first.
template <typename T>
bool parseNumber(const std::string &text, T &value) {
  if (text.empty())
    return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The lambda takes unsigned char because std::isalnum is undefined for the negative values a plain
// char can hold. The narrow alphabet also keeps spaces and line breaks out of the lines
// generateSdp writes.
bool isIceChars(const std::string &text) {
  return !text.empty() && text.size() <= 256 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '/'; });
}

} // namespace

// ---- Candidate ----

Candidate::Candidate() = default;

// Accepts the line with or without its "a=" prefix and line ending, and keeps the stripped text so
// that the candidate can be passed on with its extensions intact. A text that fails any check
// throws, so a constructed candidate has a valid component, port and type.
Candidate::Candidate(std::string candidate, std::string mid) : mMid(std::move(mid)) {
  while (!candidate.empty() && (candidate.back() == '\r' || candidate.back() == '\n'))
    candidate.pop_back();
  if (candidate.rfind("a=", 0) == 0)
    candidate.erase(0, 2);
  if (candidate.rfind("candidate:", 0) != 0)
    throw std::invalid_argument("Not an ICE candidate: " + candidate);
  // Cutting the 10 characters of "candidate:" makes the foundation field 0. The eight fields up to
  // the type are mandatory.
  auto fields = split(candidate.substr(10), ' ');
  if (fields.size() < 8 || fields[6] != "typ")
    throw std::invalid_argument("Malformed ICE candidate: " + candidate);
  mFoundation = fields[0];
  std::string transport = lower(fields[2]);
  if (!parseNumber(fields[1], mComponent) || mComponent < 1 || mComponent > 256 || !parseNumber(fields[3], mPriority) ||
      !parseNumber(fields[5], mPort) || mFoundation.size() > 32 || (transport != "udp" && transport != "tcp"))
    throw std::invalid_argument("Malformed ICE candidate: " + candidate);
  mTransport = transport == "udp" ? TransportType::Udp : TransportType::Tcp;
  mAddress = fields[4];
  // The address may still be a host name here. PeerConnection checks that it is numeric before it
  // hands the candidate to ICE.
  if (mAddress.empty() || mAddress.find_first_of("\"'\\") != std::string::npos)
    throw std::invalid_argument("Malformed ICE candidate address: " + candidate);
  const std::string &type = fields[7];
  if (type == "host")
    mType = Type::Host;
  else if (type == "srflx")
    mType = Type::ServerReflexive;
  else if (type == "prflx")
    mType = Type::PeerReflexive;
  else if (type == "relay")
    mType = Type::Relayed;
  else
    throw std::invalid_argument("Unknown ICE candidate type: " + candidate);
  // Extensions follow the type as name and value pairs: ten fields pass (8 + 2), nine do not.
  if ((fields.size() - 8) % 2 != 0)
    throw std::invalid_argument("Malformed ICE candidate extension: " + candidate);
  // Moved last because the error messages above still need the text.
  mText = std::move(candidate);
}

std::string Candidate::candidate() const { return mText; }
std::string Candidate::mid() const { return mMid; }
// The SDP line without its ending, as generateSdp writes it and libnice's candidate parser expects
// it.
Candidate::operator std::string() const { return "a=" + mText; }

// ---- Description ----

Description::Description(const std::string &sdp, Type type, Role role) : mType(type), mRole(role) {
  // Lines are gathered first, without carriage returns and blank lines, so CRLF and LF input parse
  // alike.
  std::vector<std::string> lines;
  {
    std::istringstream in(sdp);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      if (!line.empty())
        lines.push_back(line);
    }
  }
  if (lines.empty())
    throw std::invalid_argument("Empty session description");
  if (lines.front() != "v=0")
    throw std::invalid_argument("Session description does not start with v=0");

  // Before the first m= line both flags are false and attributes belong to the session. ICE
  // credentials, fingerprint and setup are accepted there too, and the data section may override
  // them later.
  bool inMedia = false, inData = false;
  Media *current = nullptr;
  for (const auto &line : lines) {
    if (line.size() < 2 || line[1] != '=' || !std::islower((unsigned char)line[0]))
      throw std::invalid_argument("Invalid session description line: " + line.substr(0, 80));
    if (line[0] == 'm') {
      auto fields = split(line.substr(2), ' ');
      if (fields.size() < 4)
        throw std::invalid_argument("Invalid media line: " + line.substr(0, 80));
      // mHasApplication lets just the first matching section become the data channel; a second one
      // is kept as a plain section. The formats start at field 3, after kind, port and protocol.
      bool data = !mHasApplication && fields[0] == "application" && fields[2].find("DTLS/SCTP") != std::string::npos &&
                  std::find(fields.begin() + 3, fields.end(), "webrtc-datachannel") != fields.end();
      mMedia.push_back({line, "", data});
      // push_back may move the elements, so the pointer is taken anew for each section.
      current = &mMedia.back();
      inMedia = true;
      inData = data;
      if (data)
        mHasApplication = true;
      continue;
    }
    if (line[0] != 'a')
      continue;
    // Attributes of other media sections do not concern the data channel.
    if (inMedia && !inData) {
      if (line.rfind("a=mid:", 0) == 0)
        current->mid = line.substr(6);
      continue;
    }
    // The first colon splits name from value, so the colons inside a fingerprint stay in the
    // value. An attribute without one, such as end-of-candidates, leaves the value empty.
    std::string attr = line.substr(2), key = attr, value;
    if (auto colon = attr.find(':'); colon != std::string::npos) {
      key = attr.substr(0, colon);
      value = attr.substr(colon + 1);
    }
    if (key == "ice-ufrag") {
      mIceUfrag = value;
    } else if (key == "ice-pwd") {
      mIcePwd = value;
    } else if (key == "fingerprint") {
      auto space = value.find(' ');
      // Fingerprints with another hash are skipped, so a description may list several and still
      // yield its sha-256 one.
      if (space != std::string::npos && lower(value.substr(0, space)) == "sha-256") {
        std::string hex = value.substr(space + 1);
        std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::toupper(c); });
        mFingerprint = hex;
      }
    } else if (key == "setup") {
      // A setup line replaces the role given to the constructor.
      if (value == "actpass")
        mRole = Role::ActPass;
      else if (value == "active")
        mRole = Role::Active;
      else if (value == "passive")
        mRole = Role::Passive;
      else
        throw std::invalid_argument("Invalid setup attribute: " + line.substr(0, 80));
    } else if (key == "mid" && inData) {
      current->mid = mDataMid = value;
    } else if (key == "sctp-port" && inData) {
      uint16_t port;
      if (!parseNumber(value, port) || port == 0)
        throw std::invalid_argument("Invalid sctp-port: " + line);
      mSctpPort = port;
    } else if (key == "max-message-size" && inData) {
      size_t size;
      // Zero is accepted: PeerConnection reads it as "no limit".
      if (!parseNumber(value, size))
        throw std::invalid_argument("Invalid max-message-size: " + line);
      mMaxMessageSize = size;
    } else if (key == "candidate" && inData) {
      // One unusable candidate is logged and dropped, since the remaining ones may be enough to
      // connect.
      try {
        mCandidates.emplace_back(line, mDataMid);
      } catch (const std::invalid_argument &e) {
        RTC_WARNING << "Ignoring a candidate of the description: " << e.what();
      }
    } else if (key == "end-of-candidates" && inData) {
      mEnded = true;
    }
  }
  // The mid line may come after the candidates, which were then built with an empty mid. Building
  // them again gives each the final one.
  for (auto &candidate : mCandidates)
    candidate = Candidate(candidate.candidate(), mDataMid);
  if (mIceUfrag && !isIceChars(*mIceUfrag))
    throw std::invalid_argument("Invalid ice-ufrag");
  if (mIcePwd && !isIceChars(*mIcePwd))
    throw std::invalid_argument("Invalid ice-pwd");
}

Description::Description(const std::string &sdp, const std::string &typeString)
    : Description(sdp, stringToType(typeString)) {}

Description::Description(const Local &local)
    : mType(local.type), mRole(local.role), mIceUfrag(local.iceUfrag), mIcePwd(local.icePwd),
      mFingerprint(local.fingerprint), mHasApplication(true), mDataMid(local.mid), mSctpPort(local.sctpPort),
      mMaxMessageSize(local.maxMessageSize), mSessionId(local.sessionId), mMedia(local.media) {
  // An offer passes no media and gets this single section, while an answer passes the sections of
  // the offer it mirrors.
  if (mMedia.empty())
    mMedia.push_back({"m=application 9 UDP/DTLS/SCTP webrtc-datachannel", local.mid, true});
}

void Description::addCandidate(Candidate candidate) { mCandidates.push_back(std::move(candidate)); }

// Each data-channel attribute goes into the data section, even one that was read at session level.
// Optional fields that are unset leave no line.
std::string Description::generateSdp(const std::string &eol) const {
  std::ostringstream out;
  out << "v=0" << eol << "o=- " << mSessionId << " 0 IN IP4 127.0.0.1" << eol << "s=-" << eol << "t=0 0" << eol;
  if (mHasApplication)
    out << "a=group:BUNDLE " << mDataMid << eol;
  out << "a=ice-options:trickle" << eol;
  for (const auto &media : mMedia) {
    if (!media.data) {
      out << media.line << eol;
      if (!media.mid.empty())
        out << "a=mid:" << media.mid << eol;
      continue;
    }
    out << media.line << eol << "c=IN IP4 0.0.0.0" << eol << "a=mid:" << mDataMid << eol << "a=sendrecv" << eol;
    if (mIceUfrag)
      out << "a=ice-ufrag:" << *mIceUfrag << eol;
    if (mIcePwd)
      out << "a=ice-pwd:" << *mIcePwd << eol;
    if (mFingerprint)
      out << "a=fingerprint:sha-256 " << *mFingerprint << eol;
    // ActPass is the fallback, so a role that is neither active nor passive is written as actpass.
    out << "a=setup:" << (mRole == Role::Active ? "active" : mRole == Role::Passive ? "passive" : "actpass") << eol;
    if (mSctpPort)
      out << "a=sctp-port:" << *mSctpPort << eol;
    if (mMaxMessageSize)
      out << "a=max-message-size:" << *mMaxMessageSize << eol;
    for (const auto &candidate : mCandidates)
      out << std::string(candidate) << eol;
    if (mEnded)
      out << "a=end-of-candidates" << eol;
  }
  return out.str();
}

std::string Description::typeToString(Type type) {
  switch (type) {
  case Type::Offer: return "offer";
  case Type::Answer: return "answer";
  case Type::Pranswer: return "pranswer";
  case Type::Rollback: return "rollback";
  default: return "unspec";
  }
}

// An unknown word gives Unspec instead of an error; PeerConnection then picks offer or answer from
// its own state.
Description::Type Description::stringToType(const std::string &typeString) {
  std::string text = lower(typeString);
  if (text == "offer")
    return Type::Offer;
  if (text == "answer")
    return Type::Answer;
  if (text == "pranswer")
    return Type::Pranswer;
  if (text == "rollback")
    return Type::Rollback;
  return Type::Unspec;
}

std::ostream &operator<<(std::ostream &out, Description::Type type) { return out << Description::typeToString(type); }

} // namespace rtc
