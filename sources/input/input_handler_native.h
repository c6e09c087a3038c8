// The Windows input handler with its keyboard, mouse and DirectInput joystick controls.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "input/controls.h"
#include "input/world_link.h"

namespace input {

class DI;

class WindowsKeyboardControl : public KeyboardControl {};

class WindowsMouseControl : public MouseControl {
public:
  WindowsMouseControl();
  // True when the message was the mouse's and is consumed.
  bool handleMessage(const WindowMessage &message);
  // Moves the system cursor; the position follows with the next pointer message.
  void setPosition(int x, int y) override;

  POINT origin{0, 0};
  // The window of the latest message (the base of setPosition).
  HWND lastWindow = nullptr;

private:
  void readOrigin(HWND window);
};

class WindowsJoystickControl : public JoystickControl {
public:
  // The DirectInput device's number in the axis tables.
  static constexpr int device = 256;

  WindowsJoystickControl();
  ~WindowsJoystickControl() override;
  void update() override;
  // Opens a five-second detection window and starts the polling thread unless it runs.
  void startThread() override;
  bool isRunning() const { return running_.load(); }

  // From the polling thread: one button change for the next update.
  void queueButton(std::uint8_t code, int pressed);
  // Polling-thread steps (public for the tests that drive them without a thread).
  void detectionStep(DI &di);
  // The device is gone: it leaves the connected table, and the flags when it was the last.
  void deviceLost(int number);
  std::size_t connectedCount() const;

  // The application window (set by the game loop before the thread starts).
  std::atomic<HWND> window{nullptr};
  // The handler whose flag bit 3 follows the connected count.
  InputHandler *handler = nullptr;

private:
  void run();

  std::unordered_map<int, std::set<int>> connected_;
  mutable std::mutex detectionLock_;
  std::uint32_t lastCheck_ = 0;
  std::uint32_t windowStart_ = 0;
  std::uint32_t lastDetection_ = 0;
  int connectedCount_ = 0;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::mutex buttonLock_;
  struct ButtonChange {
    std::uint8_t code;
    int pressed;
  };
  std::deque<ButtonChange> buttonQueue_;
};

class InputHandlerNative : public InputHandler {
public:
  InputHandlerNative();
  // The frame's window messages in order (the caller holds the queue's lock); with the world not
  // started they are dropped unread.
  void takeMessages(std::list<WindowMessage> &queue, const WorldLink *world);
};

} // namespace input
