// Every tool with a command line answers --help with its usage and refuses an option it does not know,
// as command-line tools on Linux do, and neither writes anything.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korvane_build_paths.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Starts each built tool as a real child process and judges it by its exit status, its two output
// streams and the files it leaves. run() forks, points the child's streams at files and /dev/null,
// executes the program and gathers the result into an Outcome, whose status stays -1 when the
// child could not be started or did not exit normally. The tool works in a subfolder while its
// captured output lands one level above, so an empty subfolder shows that the tool itself wrote
// nothing there.
struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string readAll(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program in `folder` with standard input closed; its output is kept in files beside it.
Outcome run(const fs::path &folder, const std::vector<std::string> &argv, const fs::path &outputs) {
  const fs::path out = outputs / "out.txt", err = outputs / "err.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    // The output files are opened after this change of folder, so their paths have to be absolute.
    if (chdir(folder.c_str()) != 0)
      _exit(126);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Reading /dev/null gives end of file at once, so a tool that reads its input cannot hang the
    // test.
    const int n = open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || n < 0)
      _exit(126);
    dup2(n, 0);
    dup2(o, 1);
    dup2(e, 2);
    // execv() wants a null-terminated array of non-const pointers; they point into argv, which
    // lives until the program is replaced.
    std::vector<char *> args;
    for (const std::string &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // _exit() skips the exit handlers and buffered output copied from the test process. 127 marks
    // a failed exec and 126 a failed setup, and neither can pass for the 0 or 2 the tests expect.
    _exit(127);
  }
  Outcome r;
  int status = 0;
  // The exit code has a meaning only after a normal exit, so a tool killed by a signal keeps the
  // -1.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    r.status = WEXITSTATUS(status);
  // Both files are complete by now because the child has been waited for; a file that cannot be
  // opened reads as empty.
  r.out = readAll(out);
  r.err = readAll(err);
  return r;
}

struct Tool {
  const char *name;
  const char *path; // below the build folder
};
// GoogleTest finds this by argument type and shows the tool's name in its messages instead of the
// raw bytes of the struct.
void PrintTo(const Tool &tool, std::ostream *os) { *os << tool.name; }

class ToolCommandLine : public ::testing::TestWithParam<Tool> {
protected:
  std::string program() const { return std::string(KORVANE_BINARY_DIR) + "/" + GetParam().path; }
  bool nothingWritten() const { return fs::is_empty(work); }

  test::TempDir root;
  // Both paths are built from root, which therefore has to be declared first.
  fs::path work = root.path() / "work";
  fs::path outputs = root.path();

  void SetUp() override { fs::create_directories(work); }
};

TEST_P(ToolCommandLine, HelpPrintsTheUsageAndEndsWithZero) {
  for (const char *help : {"--help", "-h"}) {
    const Outcome r = run(work, {program(), help}, outputs);
    EXPECT_EQ(r.status, 0) << help << ": " << r.err;
    EXPECT_EQ(r.out.rfind("usage: ", 0), 0u) << help << ": " << r.out;
    EXPECT_NE(r.out.find(GetParam().name), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_TRUE(nothingWritten()) << help << " wrote into the working folder";
  }
  // Help wins wherever it stands, also after other arguments.
  const Outcome late = run(work, {program(), "x", "--help"}, outputs);
  EXPECT_EQ(late.status, 0) << late.err;
  EXPECT_TRUE(nothingWritten());
}

TEST_P(ToolCommandLine, UnknownOptionIsRefusedWithTwo) {
  // The unknown option stands last in each list, so args.back() is the text the message has to
  // name, even after plain arguments.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--no-such-option"}, {"-q"}, {"x", "y", "--no-such-option"}}) {
    std::vector<std::string> argv{program()};
    argv.insert(argv.end(), args.begin(), args.end());
    const Outcome r = run(work, argv, outputs);
    EXPECT_EQ(r.status, 2) << args.back() << ": " << r.out << r.err;
    EXPECT_NE(r.err.find(args.back()), std::string::npos) << "the message names the option: " << r.err;
    EXPECT_NE(r.err.find("usage: "), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_TRUE(nothingWritten()) << args.back() << " wrote into the working folder";
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolCommandLine,
                         ::testing::Values(Tool{"korvane-democontent", "tools/democontent/korvane-democontent"},
                                           Tool{"scriptasm", "tools/scriptasm/scriptasm"},
                                           Tool{"korvane-xclose", "tools/xclose/korvane-xclose"},
                                           Tool{"lobbyserver", "tools/lobbyserver/lobbyserver"}),
                         [](const ::testing::TestParamInfo<Tool> &info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "korvane-xclose" becomes "korvane_xclose".
                           std::string name = info.param.name;
                           for (char &c : name)
                             if (c == '-')
                               c = '_';
                           return name;
                         });

// A value option without its value is refused too, not read past the end.
TEST(ToolCommandLineValues, OptionWithoutItsValueIsRefused) {
  test::TempDir root;
  // Working folder and output folder may be the same here, since this test does not check for
  // written files.
  const Outcome r =
      run(root.path(), {std::string(KORVANE_BINARY_DIR) + "/tools/xclose/korvane-xclose", "--wait"}, root.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--wait"), std::string::npos) << r.err;
}

} // namespace
