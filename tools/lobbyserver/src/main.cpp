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
#include "toolargs/tool_args.h"

namespace {

const char *const Usage = "usage: lobbyserver FOLDER [PORT]\n"
                          "  serves the lobby on 127.0.0.1 until standard input ends; writes FOLDER/ssl/cacert.pem\n"
                          "  and prints the address and the authority's file\n";

// Set by the signal handlers and by the thread that watches standard input; lock-free, so safe in both.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onSignal(int) { g_stop = true; }

} // namespace

int main(int argc, char **argv) {
  toolargs::Line line;
  if (const int end = toolargs::parse(argc, argv, Usage, {}, line); end >= 0)
    return end;
  if (line.positional.empty() || line.positional.size() > 2)
    return toolargs::refuse("lobbyserver", Usage, "expected FOLDER and at most a PORT");
  lobbyserver::Options options;
  options.folder = line.positional[0];
  if (line.positional.size() == 2) {
    const char *text = line.positional[1].c_str();
    char *end = nullptr;
    long port = std::strtol(text, &end, 10);
    if (*end != '\0' || port < 0 || port > 65535) {
      std::cerr << "lobbyserver: bad port " << text << "\n";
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
