// Sinks added, removed and freed while another thread emits records.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/log.h"

namespace {

class SlowSink : public core::ILogger {
public:
  SlowSink() { level = core::LOG_DEBUG; }
  void log(std::uint8_t, const char *text) override {
    // A write that takes a moment widens the window in which a remover could free the sink.
    for (int i = 0; i < 200; ++i)
      sum_ = sum_ + static_cast<unsigned char>(text[i % 4]);
  }

private:
  volatile unsigned sum_ = 0;
};

TEST(LogDispatchThreads, ASinkIsNeverFreedWhileARecordIsWrittenToIt) {
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop.load())
      KLOG_INFO << "busy";
  });
  for (int round = 0; round < 2000; ++round) {
    auto *sink = new SlowSink;
    core::LogDispatcher::addLogger(sink);
    std::this_thread::yield();
    core::LogDispatcher::removeLogger(sink);
    delete sink; // once removed, no record may still be on its way to it
  }
  stop = true;
  writer.join();
}

} // namespace
