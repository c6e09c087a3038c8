// The desktop host: window creation and sizing, the window procedure, the pump and the platform answers.
#include "win/application_native.h"

#include <thread>

#include <GLES2/gl2.h>

#include "core/configuration.h"
#include "core/log.h"
#include "core/utils.h"
#include "settings/registry.h"
#include "world/map/map.h"
#include "opengles/gles3_decision.h"
#include "win/host_resources.h"
#include "winapi/objbase.h"
#include "winapi/shellapi.h"
#include "winapi/timeapi.h"

namespace {

// Hosts the game on the desktop: createWindow picks a size and opens the window, and run then
// pumps that thread's messages until the window is destroyed. Once a map exists, windowProc copies
// input messages into a mutex-guarded queue instead of acting on them. The ES context ties the
// window to the drawing side: createWindow stores the handle there before initGraphics sets up EGL
// on that context. The atomic window handle is shared between threads; other threads close the
// window by posting to it, and it becomes null once the window is going away.
int configInt(const char *section, const char *key, int defaultValue) {
  core::Configuration *config = core::Configuration::instancePtr();
  return config ? config->getInt(section, key, defaultValue) : defaultValue;
}

} // namespace

ApplicationNative::ApplicationNative(HINSTANCE instance, HINSTANCE previousInstance, int showMode)
    : instance_(instance), previousInstance_(previousInstance), showMode_(showMode) {}

ApplicationNative::~ApplicationNative() {
  timeEndPeriod(1);
  // Clears the global pointer only if it is this object's context, which dies with the object;
  // another owner's pointer stays.
  if (instance_context::get() == &esContext_)
    instance_context::set(nullptr);
}

bool ApplicationNative::createWindow(const StartDialogResult &dialogResult) {
  // Only negative results are failures: S_FALSE (1), returned when COM is already initialised on
  // this thread, passes.
  if (CoInitialize(nullptr) < 0)
    return false;
  // A non-null previous instance is taken to mean that the window class is already registered.
  if (!previousInstance_) {
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &ApplicationNative::windowProc;
    wc.hInstance = instance_;
    wc.hIcon = LoadIconA(instance_, "AppIcon");
    wc.hCursor = LoadCursorA(instance_, MAKEINTRESOURCEA(IDC_GAME_CURSOR));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszMenuName = "AppMenu";
    wc.lpszClassName = gameWindowClass;
    if (!RegisterClassA(&wc))
      return false;
  }
  accelerators_ = LoadAcceleratorsA(instance_, "AppAccel");
  screen_ = chooseResolution(dialogResult);
  calculateScreenScaleFactor(static_cast<unsigned int>(screen_.width), screen_.fullScreenVariant);
  // Full screen opens at the desktop's size; a window opens at the size chosen, and the scale
  // factor applies once, to the drawing size (initGraphics).
  if (!openWindow(screen_.width, screen_.height))
    return false;
  instance_context::getChecked()->window = window();
  return true;
}

// In full screen the dialog's choice is ignored. The desktop window starts at 0,0, so its right
// and bottom edges are its width and height.
ScreenInfo ApplicationNative::chooseResolution(const StartDialogResult &dialogResult) {
  const bool fullScreen = configInt("graph", "DesktopFullScreen", 0) == 1;
  ScreenInfo info;
  if (fullScreen) {
    RECT desktop{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    info.width = desktop.right;
    info.height = desktop.bottom;
  } else {
    info.width = dialogResult.width;
    info.height = dialogResult.height;
  }
  info.diagonal = 14.0f;
  info.density = 240;
  core::Registry *registry = core::Registry::instancePtr();
  info.fullScreenVariant = static_cast<unsigned char>(registry ? registry->getInt("full.screen.resolution", 0) : 0);
  return info;
}

bool ApplicationNative::openWindow(int width, int height) {
  core::Configuration *config = core::Configuration::instancePtr();
  const STRING title = config ? config->getString("common", "Title", "Game window") : STRING("Game window");
  HWND hwnd = CreateWindowExA(WS_EX_APPWINDOW, gameWindowClass, title.c_str(), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                              0, 0, width, height, nullptr, nullptr, instance_, nullptr);
  if (!hwnd) {
    KLOG_ERROR << "Can't create the game window.";
    return false;
  }
  window_ = hwnd;
  // Attached only after creation, so messages sent during CreateWindowExA find a null pointer in
  // windowProc and get default handling.
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  const bool fullScreen = configInt("graph", "DesktopFullScreen", 0) == 1;
  if (fullScreen)
    SetWindowLongA(hwnd, GWL_STYLE, 0);
  // Removes the menu the window inherits from its class before the frame is measured below.
  SetMenu(hwnd, nullptr);
  ShowWindow(hwnd, showMode_);
  UpdateWindow(hwnd);
  if (fullScreen)
    return true;
  // The size given is the client area's: grow the window by its frame.
  RECT client{}, outer{};
  GetClientRect(hwnd, &client);
  GetWindowRect(hwnd, &outer);
  // The client rectangle starts at 0,0, so this is outer width minus client width. If a 1280x720
  // window has a 1264x681 client area, dx is 16 and dy is 39; resizing to 1296x759 makes the
  // client area 1280x720.
  const int dx = (outer.right - client.right) - outer.left;
  const int dy = (outer.bottom - client.bottom) - outer.top;
  if (dx > 0 || dy > 0)
    SetWindowPos(hwnd, nullptr, 0, 0, width + dx, height + dy, SWP_SHOWWINDOW);
  return true;
}

// Runs on the window's thread; whoever drains inputQueue() must hold the same mutex. Messages keep
// their arrival order.
void ApplicationNative::queue(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard guard(inputMutex_);
  inputQueue_.push_back({hwnd, message, wParam, lParam});
}

LRESULT ApplicationNative::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto *app = reinterpret_cast<ApplicationNative *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!app)
    return DefWindowProcA(hwnd, message, wParam, lParam);
  if (message == WM_COMMAND) {
    if (LOWORD(wParam) == ID_FILE_EXIT)
      PostMessageA(hwnd, WM_CLOSE, 0, 0);
    return 0;
  }
  // Until there is a map, input is not queued and gets only default handling.
  if (!app->mapPtr())
    return DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
  // Answering HTCLIENT for every point makes Windows treat the frame as client area too, so mouse
  // clicks there arrive as client messages.
  case WM_NCHITTEST: app->queue(hwnd, message, wParam, lParam); return HTCLIENT;
  case WM_MOVE:
  case WM_ACTIVATEAPP:
  case WM_KEYDOWN:
  case WM_KEYUP:
  case WM_LBUTTONDOWN:
  case WM_LBUTTONUP:
  case WM_RBUTTONDOWN:
  case WM_RBUTTONUP:
  case WM_MBUTTONDOWN:
  case WM_MBUTTONUP:
  case WM_MOUSEWHEEL: app->queue(hwnd, message, wParam, lParam); return DefWindowProcA(hwnd, message, wParam, lParam);
  case WM_DESTROY:
    // Cleared before the quit message, so that other threads calling window() stop posting to a
    // dead handle.
    app->window_ = nullptr;
    PostQuitMessage(0);
    return DefWindowProcA(hwnd, message, wParam, lParam);
  case WM_SYSCOMMAND:
    if (wParam == SC_SIZE || wParam == SC_MOVE || wParam == SC_MAXIMIZE || wParam == SC_MONITORPOWER)
      return 1;
    return DefWindowProcA(hwnd, message, wParam, lParam);
  default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

int ApplicationNative::run() {
  // The thread sleeps in GetMessageA until input, a window event or another thread's message
  // or call arrives; frames run on the game loop's thread.
  MSG msg;
  // GetMessageA returns 0 for WM_QUIT and -1 on an error; both end the loop.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    HWND hwnd = window();
    // With the handle already cleared, accelerators are skipped but messages are still dispatched,
    // which lets a WM_CLOSE posted by graphicsFailed reach the window.
    if (!hwnd || !TranslateAcceleratorA(hwnd, accelerators_, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return 0;
}

bool ApplicationNative::initGraphics() {
  ESContext *context = instance_context::getChecked();
  context->tryGles3 = true;
  if (!context->initDisplay() || !context->initSurface() || !context->initContext())
    return false;
  // Binds the context to the calling thread; glGetString and the renderer's setup below need it
  // current there.
  if (!eglMakeCurrent(context->display, context->surface, context->surface, context->context))
    return false;
  const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
  KLOG_INFO << "GL_VERSION string: " << (version ? version : "");
  const float factor = screenScaleFactor();
  // The surface keeps its own size and only the drawing size is scaled, fractions cut off: a width
  // of 1366 at factor 0.75 gives 1024.
  context->drawWidth = static_cast<int>(static_cast<float>(context->width) * factor);
  context->drawHeight = static_cast<int>(static_cast<float>(context->height) * factor);
  KLOG_INFO << "esContext->width: " << context->drawWidth;
  KLOG_INFO << "esContext->height: " << context->drawHeight;
  // The flag lives in the context, so a repeated call does not initialise the renderer again.
  if (!context->rendererReady) {
    if (!renderer_.init())
      return false;
    context->rendererReady = true;
  }
  return true;
}

void ApplicationNative::graphicsFailed() {
  // Reads and clears the handle in one step: if WM_DESTROY cleared it first, hwnd is null and no
  // failure is recorded.
  HWND hwnd = window_.exchange(nullptr);
  // A window already closed by the player took the surface with it: that is an ordinary end.
  graphicsFailed_ = hwnd != nullptr;
  // Only the thread that made the window may destroy it: ask that thread to close it.
  if (hwnd && !DestroyWindow(hwnd))
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
}

// Returns before the window closes: default handling of WM_CLOSE destroys it, and WM_DESTROY then
// ends the pump.
void ApplicationNative::exit() {
  if (HWND hwnd = window())
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
}

void ApplicationNative::openUrl(const STRING &url) {
  const std::string text(url.c_str());
  // Splits at the first blank only: "page one two" gives the file "page" and the parameters "one
  // two". Without a blank the whole text is the file.
  const std::size_t blank = text.find(' ');
  const std::string file = text.substr(0, blank);
  const std::string parameters = blank == std::string::npos ? std::string() : text.substr(blank + 1);
  // ShellExecuteA would also start programs and open local files, so the check comes before it.
  if (!utils::isWebAddress(STRING(file.c_str()))) {
    KLOG_ERROR << "Refused to open '" << file << "': only web addresses are opened.";
    return;
  }
  ShellExecuteA(nullptr, nullptr, file.c_str(), parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOW);
}

STRING ApplicationNative::versionName() {
  core::Registry *registry = core::Registry::instancePtr();
  return registry ? registry->getString("temp.application.version", STRING()) : STRING();
}

int ApplicationNative::versionCode() {
  core::Registry *registry = core::Registry::instancePtr();
  return registry ? registry->getInt("temp.application.version.code", 0) : 0;
}

void ApplicationNative::onActivate(bool active) {
  core::Application::onActivate(active);
  announce(active ? core::GainFocus : core::LostFocus);
}

void ApplicationNative::releaseGraphics() {
  // Uses get, not getChecked, because the context may already be gone.
  if (ESContext *context = instance_context::get())
    context->killDisplay();
}

void ApplicationNative::deinitialize() {
  if (!mapPtr())
    return;
  // Stop goes out while its listeners (components among them) still exist.
  announce(core::Stop);
  core::Application::deinitialize();
  // Follows the base class's teardown, so the display still exists while that runs.
  releaseGraphics();
  // Balances the CoInitialize in createWindow; COM counts these calls per thread.
  CoUninitialize();
}
