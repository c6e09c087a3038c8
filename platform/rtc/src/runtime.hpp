// The layer's threads: the network thread (GLib loop for ICE, DTLS and SCTP) and the callback
// thread that runs user callbacks in order.
#pragma once

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace rtc::impl {

class PeerConnection;

class Runtime : public std::enable_shared_from_this<Runtime> {
public:
  // The running layer, started when needed.
  static std::shared_ptr<Runtime> acquire();
  static std::shared_future<void> cleanup();
  // The runtime of the calling network thread (null on any other thread).
  static Runtime *onThisNetworkThread();

  Runtime();
  ~Runtime();

  GMainContext *context() const { return mContext; }
  bool onNetworkThread() const { return std::this_thread::get_id() == mNetworkId; }
  bool onCallbackThread() const { return std::this_thread::get_id() == mCallbackId; }
  bool stopped() const { return mStopped.load(); }

  // Runs `task` later on the network thread; false (task dropped) once the layer is stopping.
  bool post(std::function<void()> task);
  // Runs `task` on the callback thread after every task dispatched before it.
  void dispatch(std::function<void()> task);

  void track(const std::shared_ptr<PeerConnection> &pc);
  // The connections made through this layer that still exist; `forget` stops tracking them.
  std::vector<std::shared_ptr<PeerConnection>> live(bool forget = false);

  // Network thread only.
  uintptr_t registerSctp(std::shared_ptr<PeerConnection> pc);
  void unregisterSctp(uintptr_t id);
  PeerConnection *sctpConnection(uintptr_t id) const;
  void markSctpWork(uintptr_t id);
  // Handles what usrsctp reported during the calls just made (received data, free send space).
  void afterSctp();
  void agentClosing() { ++mAgentsClosing; }
  void agentClosed() { --mAgentsClosing; }

private:
  // The exit hook for a program that ends with the layer running.
  static void stopAtExit();
  void start();
  void stop();
  void networkMain();
  void callbackMain();
  static gboolean onTasks(gint fd, GIOCondition condition, gpointer self);
  static gboolean onSctpTimer(gpointer self);
  static gboolean onFinishTimer(gpointer self);
  static gboolean onPrepare(GSource *source, gint *timeout);
  void beginStop();

  GMainContext *mContext = nullptr;
  GMainLoop *mLoop = nullptr;
  GSource *mTaskSource = nullptr;
  GSource *mSctpTimer = nullptr;
  GSource *mFinishTimer = nullptr;
  GSource *mWakeSource = nullptr;
  // Network thread only: callbacks queued since the callback thread was last woken.
  bool mWakePending = false;
  int mEventFd = -1;
  int64_t mLastTimerUs = 0;
  int mFinishTries = 0;

  std::thread mNetwork, mCallback;
  std::thread::id mNetworkId, mCallbackId;

  std::mutex mTaskMutex;
  std::vector<std::function<void()>> mTasks;
  bool mStopping = false;
  std::atomic<bool> mStopped{false};

  std::mutex mCallbackMutex;
  std::condition_variable mCallbackCv;
  std::deque<std::function<void()>> mCallbacks;
  bool mCallbackStop = false;

  std::mutex mTrackMutex;
  std::vector<std::weak_ptr<PeerConnection>> mTracked;

  // Network thread only.
  uintptr_t mNextSctpId = 1;
  std::unordered_map<uintptr_t, std::shared_ptr<PeerConnection>> mSctp;
  std::vector<uintptr_t> mSctpWork;
  std::vector<std::shared_ptr<PeerConnection>> mGraveyard;
  bool mInAfterSctp = false;
  int mAgentsClosing = 0;
};

} // namespace rtc::impl
