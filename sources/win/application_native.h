// ApplicationNative: the desktop host — window, message pump, input queue and the platform answers.
#pragma once

#include <atomic>
#include <list>
#include <mutex>

#include "app/application.h"
#include "input/controls.h"
#include "input/input_handler_native.h"
#include "opengles/es_context.h"
#include "win/start_dialog.h"
#include "winapi/winuser.h"

class ApplicationNative : public core::Application {
public:
  ApplicationNative(HINSTANCE instance, HINSTANCE previousInstance, int showMode);
  ~ApplicationNative() override;

  // On the main thread after initialisation: class, accelerators, size decision, window.
  bool createWindow(const StartDialogResult &dialogResult);
  ScreenInfo chooseResolution(const StartDialogResult &dialogResult);
  bool openWindow(int width, int height);
  static LRESULT windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // The message pump; returns after WM_QUIT.
  int run() override;
  bool initGraphics() override;
  void exit() override;
  void openUrl(const STRING &url) override;
  STRING versionName() override;
  int versionCode() override;
  input::InputHandler *inputHandler() override { return &inputHandler_; }
  void onActivate(bool active) override;
  void releaseGraphics() override;
  void deinitialize() override;

  // For the game loop.
  HWND window() const { return window_.load(); }
  HWND nativeWindow() const override { return window_.load(); }
  // The game loop gave up on graphics: the window is closed from the main thread and the process
  // ends with a failure.
  void graphicsFailed();
  bool hasGraphicsFailed() const { return graphicsFailed_.load(); }
  std::mutex &inputMutex() { return inputMutex_; }
  std::list<input::WindowMessage> &inputQueue() { return inputQueue_; }
  ESContext &esContext() { return esContext_; }
  HACCEL accelerators() const { return accelerators_; }

private:
  void queue(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  std::atomic<HWND> window_{nullptr};
  HINSTANCE instance_;
  HINSTANCE previousInstance_;
  HACCEL accelerators_ = nullptr;
  int showMode_;
  ESContext esContext_{};
  input::InputHandlerNative inputHandler_;
  std::mutex inputMutex_;
  std::list<input::WindowMessage> inputQueue_;
  std::atomic<bool> graphicsFailed_{false};
};

// The window class of the game window.
inline constexpr const char *gameWindowClass = "NorlexWndClass";
