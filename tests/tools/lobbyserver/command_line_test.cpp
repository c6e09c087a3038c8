// The command line: it prints its address and authority file, serves the lobby face, and ends when
// its standard input closes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <google/protobuf/any.pb.h>

#include <cstdio>
#include <string>

#include "client.h"
#include "korvane_build_paths.h"
#include "multiplayer/lobby/protocol/player.pb.h"

namespace {

// The server process with pipes on its standard input and output.
class ServerProcess {
public:
  // If a pipe cannot be made, the members keep their defaults, so line() gives an empty string and
  // exitStatus() gives -1.
  explicit ServerProcess(const std::string &folder) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // The child must drop its copy of the writing end, or its own input would stay open after
      // endInput() and it would never see the end of file.
      close(in[1]);
      close(out[0]);
      const std::string program = KORVANE_BINARY_DIR "/tools/lobbyserver/lobbyserver";
      execl(program.c_str(), program.c_str(), folder.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(in[0]);
    // With the parent's copy of this end closed, reading reaches end of file once the server has
    // gone, instead of blocking.
    close(out[1]);
    stdin_ = in[1];
    stdout_ = fdopen(out[0], "r");
  }
  ~ServerProcess() {
    // The input has to be closed before the wait below, because its end is what tells the server
    // to finish.
    endInput();
    if (stdout_)
      fclose(stdout_);
    if (pid_ > 0)
      waitpid(pid_, nullptr, 0);
  }

  std::string line() {
    char buffer[4096];
    // End of file and a read error both give an empty string, the same as an empty line.
    if (!stdout_ || !fgets(buffer, sizeof buffer, stdout_))
      return {};
    std::string text(buffer);
    if (!text.empty() && text.back() == '\n')
      text.pop_back();
    return text;
  }
  void endInput() {
    if (stdin_ >= 0)
      close(stdin_);
    // The mark makes a second call harmless: the destructor calls this again after a test has done
    // so.
    stdin_ = -1;
  }
  // The exit status, waiting for the process to end.
  int exitStatus() {
    int status = -1;
    // Forgetting the process id keeps the destructor from waiting again for a process already
    // collected.
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_)
      pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  FILE *stdout_ = nullptr;
};

TEST(LobbyServerCommandLine, ServesTheLobbyUntilItsInputEnds) {
  lobbytest::Folder folder;
  ServerProcess process(folder.path.string());
  // The server prints the address first and the authority file second, and each read blocks until
  // its line is there.
  const std::string url = process.line();
  const std::string caFile = process.line();
  ASSERT_EQ(url.rfind("wss://127.0.0.1:", 0), 0u) << url;
  EXPECT_EQ(caFile, (folder.path / "ssl" / "cacert.pem").string());

  {
    // The inner scope stops the client before the server's input is closed.
    lobbytest::Client client(url, caFile, lobbytest::lobbyHeaders(""));
    ASSERT_TRUE(client.waitMessages(1));
    google::protobuf::Any any;
    multiplayer::lobby::protocol::Player player;
    ASSERT_TRUE(any.ParseFromString(client.message(0)));
    ASSERT_TRUE(any.UnpackTo(&player));
    EXPECT_FALSE(player.uid().empty());
  }
  process.endInput();
  EXPECT_EQ(process.exitStatus(), 0);
}

} // namespace
