// ShellExecuteA over xdg-open, started with an argument vector and reaped in the background.
#include "winapi/shellapi.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

// Opens a file or address with the desktop's own handler and reports whether the opener could be
// started, not whether it succeeded.
extern char **environ;

HINSTANCE ShellExecuteA(HWND, LPCSTR, LPCSTR file, LPCSTR, LPCSTR, INT) {
  if (!file || !*file)
    return reinterpret_cast<HINSTANCE>(SE_ERR_FNF);
  char opener[] = "xdg-open";
  std::string target = file;
  char *argv[] = {opener, target.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0)
    return reinterpret_cast<HINSTANCE>(SE_ERR_NOASSOC);
  // Without waitpid the finished child would stay a zombie; the thread spares the caller the wait.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  // Win32 callers read a value above 32 as success.
  return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
}
