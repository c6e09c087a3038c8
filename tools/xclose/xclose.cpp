// Sends the window manager's close request (WM_PROTOCOLS / WM_DELETE_WINDOW) to windows by title.
//
// Usage: korvane-xclose [--wait SECONDS] TITLE
// Waits up to SECONDS (default 5) for a top-level window titled TITLE to be shown, asks every such
// window to close and exits 0; exits 1 when none appeared, 2 on a usage or display error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "toolargs/tool_args.h"

namespace {

// Finds the windows that bear a given title and sends each a polite close request over the X
// protocol. main polls the window tree through collect, which compares titles from titleOf and
// passes only windows that isViewable accepts, until something matches or the deadline passes. The
// requests go out after the search has ended, all over the one display connection. Exit code 0
// means that requests were sent, not that the windows have closed.
const char *const Usage = "usage: korvane-xclose [--wait SECONDS] TITLE\n"
                          "  asks every window titled TITLE to close, waiting up to SECONDS (default 5) for one\n";

std::string titleOf(Display *display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  std::string title;
  // The UTF-8 title is tried first. The length 1024 counts 32-bit units, so up to 4096 bytes are
  // read. A window without this property gives no data and falls through to the older name below.
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<char *>(data), count);
    XFree(data);
    return title;
  }
  char *name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

bool isViewable(Display *display, Window window) {
  XWindowAttributes attributes;
  // IsViewable requires the window and all its ancestors to be mapped, so a window inside a hidden
  // parent does not count.
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Top-level client windows: children of the root, and their children when a window manager frames them.
void collect(Display *display, Window parent, int depth, const std::string &title, std::vector<Window> &found) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count))
    return;
  for (unsigned int i = 0; i < count; ++i) {
    // A match is not searched further, so its children add no second hit. Others are followed down
    // to three levels below the root: depth 0 is the root's children, depth 2 the last.
    if (titleOf(display, children[i]) == title && isViewable(display, children[i]))
      found.push_back(children[i]);
    else if (depth < 2)
      collect(display, children[i], depth + 1, title, found);
  }
  // Xlib allocates the child list, and the caller has to release it.
  if (children)
    XFree(children);
}

} // namespace

int main(int argc, char **argv) {
  double wait = 5.0;
  toolargs::Line line;
  // A result of zero or more is an exit code and ends the program here; a negative one means carry
  // on.
  if (const int end = toolargs::parse(argc, argv, Usage, {{"--wait", 1}}, line); end >= 0)
    return end;
  // The last --wait wins. atof turns text that is no number into 0, which leaves a single search.
  for (const toolargs::Given &option : line.options)
    wait = std::atof(option.values[0].c_str());
  if (line.positional.size() != 1)
    return toolargs::refuse("korvane-xclose", Usage, "expected one TITLE");
  const std::string title = line.positional[0];
  Display *display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "korvane-xclose: cannot open the display\n");
    return 2;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
  std::vector<Window> found;
  for (;;) {
    // Searching before looking at the clock guarantees one pass even with a wait of 0. A new pass
    // starts only while found is empty, so no window is listed twice by repetition.
    collect(display, DefaultRootWindow(display), 0, title, found);
    if (!found.empty() || std::chrono::steady_clock::now() >= deadline)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  for (Window window : found) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    // Format 32 makes Xlib read the data as longs, which is why the atom and the time go into
    // data.l.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(display, window, False, NoEventMask, &event);
  }
  // XSendEvent only queues its request; the flush pushes the queue out to the server.
  XFlush(display);
  XCloseDisplay(display);
  if (found.empty()) {
    std::fprintf(stderr, "korvane-xclose: no window titled \"%s\"\n", title.c_str());
    return 1;
  }
  return 0;
}
