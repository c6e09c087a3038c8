// lobbyserver <folder> [port]: serves the lobby face on 127.0.0.1 until standard input ends or the
// process is interrupted. It writes its authority as <folder>/ssl/cacert.pem and prints its address.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

#include "lobbyserver/server.h"

namespace {

// Set by the signal handlers and by the thread that watches standard input; lock-free, so safe in both.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onSignal(int) { g_stop = true; }

} // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: lobbyserver <folder> [port]\n";
    return 2;
  }
  lobbyserver::Options options;
  options.folder = argv[1];
  if (argc == 3) {
    char *end = nullptr;
    long port = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || port < 0 || port > 65535) {
      std::cerr << "lobbyserver: bad port " << argv[2] << "\n";
      return 2;
    }
    options.port = static_cast<unsigned short>(port);
  }
  try {
    lobbyserver::Server server(options);
    std::cout << server.url() << "\n" << server.caFile() << std::endl;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Standard input ending stops the server too, so a parent process can end it by closing the pipe.
    std::thread([] {
      while (std::getchar() != EOF) {
      }
      g_stop = true;
    }).detach();
    while (!g_stop)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } catch (const std::exception &e) {
    std::cerr << "lobbyserver: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
