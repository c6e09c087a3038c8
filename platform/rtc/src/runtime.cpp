// Start and stop of the layer's threads; usrsctp driven from the network thread.
#include "runtime.hpp"

#include <glib-unix.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <usrsctp.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "impl.hpp"
#include "log.hpp"
#include "tls.hpp"

namespace rtc::impl {
namespace {

std::mutex gRuntimeMutex;
thread_local Runtime *tNetworkRuntime = nullptr;

// The running layer. Never destroyed: static destruction must not free a runtime whose threads
// still run; the exit hook (`Runtime::stopAtExit`) stops it instead.
std::shared_ptr<Runtime> &currentRuntime() {
  static auto *runtime = new std::shared_ptr<Runtime>();
  return *runtime;
}

// Layers that a callback's Cleanup is stopping on a helper thread.
std::vector<std::shared_future<void>> &helperStops() {
  static auto *stops = new std::vector<std::shared_future<void>>();
  return *stops;
}

constexpr guint kSctpTickMs = 10;
constexpr uint32_t kSctpChunksOnQueue = 10 * 1024;
constexpr uint32_t kSctpMinSplit = 128;
constexpr uint32_t kSctpHeartbeatMs = 1000; // added to the path's RTO (at least 1 s), with jitter

int sctpOutput(void *addr, void *buffer, size_t length, uint8_t, uint8_t) {
  Runtime *runtime = Runtime::onThisNetworkThread();
  PeerConnection *pc = runtime ? runtime->sctpConnection(reinterpret_cast<uintptr_t>(addr)) : nullptr;
  return pc ? pc->sctpOutput(buffer, length) : -1;
}

void sctpDebug(const char *format, ...) {
  if (!logEnabled(LogLevel::Verbose))
    return;
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string line(buffer);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  logWrite(LogLevel::Verbose, "SCTP: " + line);
}

} // namespace

Runtime *Runtime::onThisNetworkThread() { return tNetworkRuntime; }

// A program that ends with the layer running: its threads are stopped and joined before the
// handlers registered earlier run (OpenSSL's cleanup among them, registered when the layer first
// made its certificate) and before the statics made earlier are destroyed, so no layer thread meets
// a freed object.
void Runtime::stopAtExit() {
  std::shared_ptr<Runtime> runtime;
  std::vector<std::shared_future<void>> stops;
  {
    std::lock_guard lock(gRuntimeMutex);
    stops.swap(helperStops());
    runtime = currentRuntime();
    // exit() from a callback: the layer cannot join its own thread; its threads end with the process.
    if (runtime && (runtime->onCallbackThread() || runtime->onNetworkThread()))
      runtime.reset();
    else
      currentRuntime().reset();
  }
  if (runtime)
    runtime->stop();
  for (auto &stop : stops)
    stop.wait();
}

Runtime::Runtime() = default;

Runtime::~Runtime() {
  // Every owner that lets a running layer go stops it first (Cleanup, the exit hook); its threads use
  // the members destroyed here, so one still running would be stopped now.
  if ((mNetwork.joinable() || mCallback.joinable()) && !onNetworkThread() && !onCallbackThread())
    stop();
}

std::shared_ptr<Runtime> Runtime::acquire() {
  std::lock_guard lock(gRuntimeMutex);
  std::shared_ptr<Runtime> &current = currentRuntime();
  if (!current) {
    auto runtime = std::make_shared<Runtime>();
    runtime->start();
    current = runtime;
    // After the first start, so that the hook runs before what that start set up is torn down.
    static const bool hooked = std::atexit(&Runtime::stopAtExit) == 0;
    if (!hooked)
      RTC_WARNING << "No exit hook: a program that ends with the layer running may not end cleanly";
  }
  return current;
}

void Runtime::start() {
  processCertificate(); // the certificate exists before the first description is written
  mContext = g_main_context_new();
  mLoop = g_main_loop_new(mContext, FALSE);
  mEventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (mEventFd < 0) {
    RTC_FATAL << "eventfd failed";
    std::abort();
  }
  mTaskSource = g_unix_fd_source_new(mEventFd, G_IO_IN);
  g_source_set_callback(mTaskSource, G_SOURCE_FUNC(&Runtime::onTasks), this, nullptr);
  g_source_attach(mTaskSource, mContext);

  usrsctp_init_nothreads(0, &sctpOutput, &sctpDebug);
  usrsctp_sysctl_set_sctp_ecn_enable(0);
  usrsctp_sysctl_set_sctp_asconf_enable(0);
  usrsctp_sysctl_set_sctp_auth_enable(0);
  usrsctp_sysctl_set_sctp_pr_enable(1);
  usrsctp_sysctl_set_sctp_reconfig_enable(1);
  usrsctp_sysctl_set_sctp_nrsack_enable(0);
  usrsctp_sysctl_set_sctp_delayed_sack_time_default(20);
  usrsctp_sysctl_set_sctp_rto_initial_default(1000);
  usrsctp_sysctl_set_sctp_rto_max_default(10000);
  usrsctp_sysctl_set_sctp_init_rto_max_default(10000);
  // A heartbeat about every two seconds on an idle path: the peer's answers are what tells a quiet
  // but live peer from a vanished one (see the liveness check of the peer connection).
  usrsctp_sysctl_set_sctp_heartbeat_interval_default(kSctpHeartbeatMs);
  // The 1 MiB receive buffer holds about 900 chunks; the default queue limit of 512 refused the rest.
  usrsctp_sysctl_set_sctp_max_chunks_on_queue(kSctpChunksOnQueue);
  // Messages a little longer than a packet (1200 bytes against 1132 of room) would each take a full
  // packet and a tiny one; splitting the next message into the room left fills packets instead.
  usrsctp_sysctl_set_sctp_min_split_point(kSctpMinSplit);

  // Wakes the callback thread once per loop iteration for what the network thread queued in it.
  static GSourceFuncs wakeFuncs = {&Runtime::onPrepare, nullptr, nullptr, nullptr, nullptr, nullptr};
  mWakeSource = g_source_new(&wakeFuncs, sizeof(GSource));
  g_source_attach(mWakeSource, mContext);

  mSctpTimer = g_timeout_source_new(kSctpTickMs);
  g_source_set_callback(mSctpTimer, &Runtime::onSctpTimer, this, nullptr);
  g_source_attach(mSctpTimer, mContext);
  mLastTimerUs = g_get_monotonic_time();

  std::promise<void> started;
  auto ready = started.get_future();
  mNetwork = std::thread([this, &started] {
    pthread_setname_np(pthread_self(), "rtc-network");
    mNetworkId = std::this_thread::get_id();
    started.set_value();
    networkMain();
  });
  ready.wait();
  std::promise<void> callbackStarted;
  auto callbackReady = callbackStarted.get_future();
  mCallback = std::thread([this, &callbackStarted] {
    pthread_setname_np(pthread_self(), "rtc-callback");
    mCallbackId = std::this_thread::get_id();
    callbackStarted.set_value();
    callbackMain();
  });
  callbackReady.wait();
  RTC_DEBUG << "Layer started";
}

void Runtime::networkMain() {
  tNetworkRuntime = this;
  g_main_context_push_thread_default(mContext);
  g_main_loop_run(mLoop);
  g_main_context_pop_thread_default(mContext);
  tNetworkRuntime = nullptr;
}

void Runtime::callbackMain() {
  std::unique_lock lock(mCallbackMutex);
  for (;;) {
    mCallbackCv.wait(lock, [this] { return mCallbackStop || !mCallbacks.empty(); });
    if (mCallbacks.empty())
      break; // stopping and drained
    auto task = std::move(mCallbacks.front());
    mCallbacks.pop_front();
    lock.unlock();
    try {
      task();
    } catch (const std::exception &e) {
      RTC_ERROR << "A callback threw: " << e.what();
    } catch (...) {
      RTC_ERROR << "A callback threw";
    }
    task = nullptr; // captured objects die outside the queue lock
    lock.lock();
  }
}

bool Runtime::post(std::function<void()> task) {
  {
    std::lock_guard lock(mTaskMutex);
    if (mStopping)
      return false;
    mTasks.push_back(std::move(task));
  }
  uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(mEventFd, &one, sizeof one);
  return true;
}

void Runtime::dispatch(std::function<void()> task) {
  bool wake;
  {
    std::lock_guard lock(mCallbackMutex);
    if (mCallbackStop && !onCallbackThread() && !onNetworkThread())
      return;
    // The callback thread waits only on an empty queue: one wake per batch is enough.
    wake = mCallbacks.empty();
    mCallbacks.push_back(std::move(task));
  }
  if (!wake)
    return;
  if (onNetworkThread()) {
    // Woken before the loop waits again, with everything this iteration queues.
    mWakePending = true;
    return;
  }
  mCallbackCv.notify_one();
}

gboolean Runtime::onPrepare(GSource *, gint *timeout) {
  *timeout = -1;
  auto *runtime = Runtime::onThisNetworkThread();
  if (runtime && runtime->mWakePending) {
    runtime->mWakePending = false;
    runtime->mCallbackCv.notify_one();
  }
  return FALSE;
}

gboolean Runtime::onTasks(gint fd, GIOCondition, gpointer self) {
  auto *runtime = static_cast<Runtime *>(self);
  uint64_t count;
  [[maybe_unused]] auto got = ::read(fd, &count, sizeof count);
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(runtime->mTaskMutex);
    tasks.swap(runtime->mTasks);
  }
  for (auto &task : tasks) {
    task();
    task = nullptr;
    runtime->afterSctp();
  }
  runtime->mGraveyard.clear();
  return G_SOURCE_CONTINUE;
}

gboolean Runtime::onSctpTimer(gpointer self) {
  auto *runtime = static_cast<Runtime *>(self);
  int64_t now = g_get_monotonic_time();
  auto elapsed = static_cast<uint32_t>((now - runtime->mLastTimerUs) / 1000);
  if (elapsed > 0) {
    runtime->mLastTimerUs += int64_t(elapsed) * 1000;
    usrsctp_handle_timers(elapsed);
    runtime->afterSctp();
    runtime->mGraveyard.clear();
  }
  return G_SOURCE_CONTINUE;
}

void Runtime::track(const std::shared_ptr<PeerConnection> &pc) {
  std::lock_guard lock(mTrackMutex);
  std::erase_if(mTracked, [](const auto &weak) { return weak.expired(); });
  mTracked.push_back(pc);
}

uintptr_t Runtime::registerSctp(std::shared_ptr<PeerConnection> pc) {
  uintptr_t id = mNextSctpId++;
  mSctp.emplace(id, std::move(pc));
  usrsctp_register_address(reinterpret_cast<void *>(id));
  return id;
}

void Runtime::unregisterSctp(uintptr_t id) {
  usrsctp_deregister_address(reinterpret_cast<void *>(id));
  std::erase(mSctpWork, id);
  auto it = mSctp.find(id);
  if (it == mSctp.end())
    return;
  // The connection may be in the middle of a call; it is released from the top of the loop.
  mGraveyard.push_back(std::move(it->second));
  mSctp.erase(it);
}

PeerConnection *Runtime::sctpConnection(uintptr_t id) const {
  auto it = mSctp.find(id);
  return it == mSctp.end() ? nullptr : it->second.get();
}

void Runtime::markSctpWork(uintptr_t id) {
  if (std::find(mSctpWork.begin(), mSctpWork.end(), id) == mSctpWork.end())
    mSctpWork.push_back(id);
}

void Runtime::afterSctp() {
  if (mInAfterSctp)
    return;
  mInAfterSctp = true;
  while (!mSctpWork.empty()) {
    auto work = std::move(mSctpWork);
    mSctpWork.clear();
    for (auto id : work) {
      auto it = mSctp.find(id);
      if (it == mSctp.end())
        continue;
      auto pc = it->second; // survives an unregistration during its work
      pc->sctpWork();
    }
  }
  mInAfterSctp = false;
}

std::vector<std::shared_ptr<PeerConnection>> Runtime::live(bool forget) {
  std::vector<std::shared_ptr<PeerConnection>> out;
  std::lock_guard lock(mTrackMutex);
  for (auto &weak : mTracked)
    if (auto pc = weak.lock())
      out.push_back(std::move(pc));
  if (forget)
    mTracked.clear();
  return out;
}

void Runtime::beginStop() {
  auto connections = live(true);
  for (auto &pc : connections)
    pc->teardown("layer cleanup", PeerConnection::State::Closed);
  connections.clear();
  afterSctp();
  if (mSctpTimer) {
    g_source_destroy(mSctpTimer);
    g_source_unref(mSctpTimer);
    mSctpTimer = nullptr;
  }
  mFinishTries = 0;
  mLastTimerUs = g_get_monotonic_time();
  mFinishTimer = g_timeout_source_new(5);
  g_source_set_callback(mFinishTimer, &Runtime::onFinishTimer, this, nullptr);
  g_source_attach(mFinishTimer, mContext);
}

gboolean Runtime::onFinishTimer(gpointer self) {
  auto *runtime = static_cast<Runtime *>(self);
  int64_t now = g_get_monotonic_time();
  auto elapsed = static_cast<uint32_t>((now - runtime->mLastTimerUs) / 1000);
  runtime->mLastTimerUs = now;
  usrsctp_handle_timers(elapsed);
  runtime->afterSctp();
  // usrsctp frees closed sockets from its timers; agents close asynchronously.
  bool done = runtime->mAgentsClosing == 0 && usrsctp_finish() == 0;
  if (!done && ++runtime->mFinishTries >= 600) {
    RTC_WARNING << "SCTP or ICE did not finish in time; stopping anyway";
    done = true;
  }
  if (!done)
    return G_SOURCE_CONTINUE;
  runtime->mSctp.clear();
  runtime->mGraveyard.clear();
  g_main_loop_quit(runtime->mLoop);
  g_source_unref(runtime->mFinishTimer);
  runtime->mFinishTimer = nullptr;
  return G_SOURCE_REMOVE;
}

void Runtime::stop() {
  {
    std::lock_guard lock(mTaskMutex);
    mStopping = true;
    mTasks.push_back([this] { beginStop(); });
  }
  uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(mEventFd, &one, sizeof one);
  mNetwork.join();
  {
    std::lock_guard lock(mCallbackMutex);
    mCallbackStop = true;
  }
  mCallbackCv.notify_one();
  mCallback.join();
  mStopped = true;

  // Tasks posted while stopping never ran; drop them here.
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(mTaskMutex);
    dropped.swap(mTasks);
  }
  dropped.clear();
  if (mFinishTimer) {
    g_source_destroy(mFinishTimer);
    g_source_unref(mFinishTimer);
    mFinishTimer = nullptr;
  }
  g_source_destroy(mTaskSource);
  g_source_unref(mTaskSource);
  mTaskSource = nullptr;
  g_source_destroy(mWakeSource);
  g_source_unref(mWakeSource);
  mWakeSource = nullptr;
  // Run what the closed agents still left on the context, then free it.
  for (int i = 0; i < 100 && g_main_context_iteration(mContext, FALSE); ++i) {
  }
  g_main_loop_unref(mLoop);
  g_main_context_unref(mContext);
  mLoop = nullptr;
  mContext = nullptr;
  ::close(mEventFd);
  mEventFd = -1;
  RTC_DEBUG << "Layer stopped";
}

std::shared_future<void> Runtime::cleanup() {
  std::shared_ptr<Runtime> runtime;
  auto promise = std::make_shared<std::promise<void>>();
  std::shared_future<void> future = promise->get_future().share();
  {
    std::lock_guard lock(gRuntimeMutex);
    runtime = std::move(currentRuntime());
    currentRuntime().reset();
    if (runtime && (runtime->onCallbackThread() || runtime->onNetworkThread())) {
      // The exit hook waits for the helper below as well.
      auto &stops = helperStops();
      std::erase_if(stops, [](const std::shared_future<void> &stop) {
        return stop.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
      });
      stops.push_back(future);
    }
  }
  if (!runtime) {
    promise->set_value();
    return future;
  }
  if (runtime->onCallbackThread() || runtime->onNetworkThread()) {
    // Called from a callback: the layer cannot join its own thread, so a helper stops it.
    std::thread([runtime, promise]() mutable {
      pthread_setname_np(pthread_self(), "rtc-cleanup");
      runtime->stop();
      runtime.reset();
      promise->set_value();
    }).detach();
    return future;
  }
  runtime->stop();
  promise->set_value();
  return future;
}

} // namespace rtc::impl

namespace rtc {

void Preload() { impl::Runtime::acquire(); }

std::shared_future<void> Cleanup() { return impl::Runtime::cleanup(); }

} // namespace rtc
