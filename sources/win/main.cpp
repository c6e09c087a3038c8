// The process entry: main hands the arguments to the command line and runs the host.
#include "win/engine_main.h"
#include "winapi/commandline.h"

int main(int argc, char **argv) {
  winapi::setCommandLine(argc, argv);
  return WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT);
}
