// A node-datachannel peer in a child process, spoken to in JSON lines over its stdin and stdout.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <picojson.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include "korvane_build_paths.h"

// Runs a Node.js script as a child process, so that a test can use it as the remote end of a
// connection. Commands go out through send(), one JSON object per line, while a reader thread cuts
// the child's stdout into lines and hands each parsed object to the handler. linkNode() forwards
// our descriptions and candidates this way, and a handler passes its lines to nodeSignalling() to
// feed the child's back to our peer. Since the handler runs on the reader thread, whatever it
// refers to must outlive the NodePeer, whose destructor joins that thread.
extern char **environ;

namespace rtctest {

// tests/node of the source tree the program was built from; the build folder may be anywhere.
inline std::optional<std::string> nodePeerFolder() {
  // A folder named in the environment wins and is returned unchecked; the constructor looks for
  // the package in it.
  if (const char *dir = std::getenv("KORVANE_NODE_TESTS"))
    return std::string(dir);
  const std::string dir = std::string(KORVANE_SOURCE_DIR) + "/tests/node";
  struct stat st;
  if (stat((dir + "/rtc_peer.mjs").c_str(), &st) == 0)
    return dir;
  return std::nullopt;
}

class NodePeer {
public:
  using Handler = std::function<void(const picojson::object &)>;

  // Throws std::runtime_error when node or the package is missing.
  NodePeer(Handler handler, std::vector<std::string> extraArgs = {}) : mHandler(std::move(handler)) {
    signal(SIGPIPE, SIG_IGN); // the child may be gone before our last line
    auto folder = nodePeerFolder();
    struct stat st;
    if (!folder || stat((*folder + "/node_modules/node-datachannel").c_str(), &st) != 0)
      throw std::runtime_error("node-datachannel is not installed in tests/node (run scripts/install-deps --tests)");
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. Had it inherited the write end
    // of its own stdin, closing ours would never give it end of file. The dup2 copies on 0 and 1
    // do not carry the flag.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());
    std::vector<std::string> args = {"node", "rtc_peer.mjs"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // These pointers lead into the strings of args, so args must stay unchanged until the spawn
    // has returned.
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&mPid, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    mIn = in[1];
    mOut = out[0];
    // A constructor that throws gets no destructor call, so the two remaining pipe ends are closed
    // here.
    if (rc != 0) {
      ::close(mIn);
      ::close(mOut);
      throw std::runtime_error("cannot start node");
    }
    mReader = std::thread([this] { readLoop(); });
  }

  ~NodePeer() {
    send(picojson::value(picojson::object{{"cmd", picojson::value("close")}}));
    ::close(mIn);
    // The child ends by itself; one that hangs is stopped after a bounded wait.
    int status = 0;
    // At most 500 waits of 10 ms, about 5 s. Once the child has been reaped, the next waitpid
    // returns -1 rather than 0, so the kill below is skipped.
    for (int i = 0; i < 500 && waitpid(mPid, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(mPid, &status, WNOHANG) == 0) {
      kill(mPid, SIGKILL);
      waitpid(mPid, &status, 0);
    }
    // The child's end closes its stdout, which makes read() return 0 and the loop finish. mOut is
    // closed only after the join, because the reader uses it until then.
    mReader.join();
    ::close(mOut);
  }

  void send(const picojson::value &message) {
    std::string line = message.serialize() + "\n";
    // Held for the whole line: a pipe may take it in several writes, and lines from other threads
    // must not land in between.
    std::lock_guard lock(mWriteMutex);
    size_t done = 0;
    while (done < line.size()) {
      ssize_t n = ::write(mIn, line.data() + done, line.size() - done);
      if (n <= 0)
        return;
      done += size_t(n);
    }
  }

  void command(picojson::object object) { send(picojson::value(std::move(object))); }

private:
  void readLoop() {
    std::string buffer;
    char chunk[65536];
    for (;;) {
      ssize_t n = ::read(mOut, chunk, sizeof chunk);
      if (n <= 0)
        return;
      buffer.append(chunk, size_t(n));
      size_t end;
      // One read may bring several lines or part of one; an unfinished tail stays in the buffer
      // for the next read.
      while ((end = buffer.find('\n')) != std::string::npos) {
        std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        picojson::value value;
        // picojson::parse returns an error text, empty on success. Output that is not a JSON
        // object is skipped.
        if (picojson::parse(value, line).empty() && value.is<picojson::object>())
          mHandler(value.get<picojson::object>());
      }
    }
  }

  Handler mHandler;
  pid_t mPid = -1;
  int mIn = -1, mOut = -1;
  std::mutex mWriteMutex;
  std::thread mReader;
};

// Two lowercase digits per byte, high half first: 0x2f gives "2f".
inline std::string toHex(const rtc::binary &data) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : data) {
    out += digits[std::to_integer<int>(b) >> 4];
    out += digits[std::to_integer<int>(b) & 15];
  }
  return out;
}

// Takes whole pairs only, so "0aff1" gives the bytes 0x0a and 0xff. std::stoi throws when a pair
// does not start with a hex digit.
inline rtc::binary fromHex(const std::string &hex) {
  rtc::binary out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(std::byte(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string str(const picojson::object &o, const std::string &key) {
  auto it = o.find(key);
  return it != o.end() && it->second.is<std::string>() ? it->second.get<std::string>() : std::string();
}

// Relays our peer's signalling to the node peer and the node peer's to ours.
inline void linkNode(Peer &ours, NodePeer &node) {
  ours.pc->onLocalDescription([&node](rtc::Description d) {
    node.command({{"type", picojson::value(d.typeString())}, {"sdp", picojson::value(std::string(d))}});
  });
  ours.pc->onLocalCandidate([&node](rtc::Candidate c) {
    node.command({{"type", picojson::value("candidate")},
                  {"candidate", picojson::value(c.candidate())},
                  {"mid", picojson::value(c.mid())}});
  });
}

// Handles the node peer's signalling lines for `ours`; false for any other line.
inline bool nodeSignalling(Peer &ours, const picojson::object &m) {
  std::string type = str(m, "type");
  if (type == "offer" || type == "answer") {
    // The remote offer has to be in place before an answer to it can be made.
    ours.pc->setRemoteDescription(rtc::Description(str(m, "sdp"), type));
    if (type == "offer")
      ours.pc->setLocalDescription(rtc::Description::Type::Answer);
    return true;
  }
  if (type == "candidate") {
    ours.pc->addRemoteCandidate(rtc::Candidate(str(m, "candidate"), str(m, "mid")));
    return true;
  }
  return false;
}

} // namespace rtctest
