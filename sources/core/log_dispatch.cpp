// Record emission and the process-wide sink list.
#include "core/log.h"

#include <atomic>
#include <list>
#include <string>

namespace core {
namespace {

struct Dispatcher {
  // Records reach the sinks under this lock, so a sink is never removed and freed while it writes;
  // recursive, since a sink may itself emit a record.
  std::recursive_mutex mutex;
  std::list<ILogger *> sinks;
};

std::atomic<Dispatcher *> g_dispatcher{nullptr};

Dispatcher &dispatcher() {
  // Created on first registration and never destroyed: records may be emitted during static teardown.
  static Dispatcher *instance = [] {
    auto *d = new Dispatcher;
    g_dispatcher.store(d, std::memory_order_release);
    return d;
  }();
  return *instance;
}

} // namespace

void LogDispatcher::addLogger(ILogger *sink) {
  if (!sink)
    return;
  Dispatcher &d = dispatcher();
  std::lock_guard<std::recursive_mutex> lock(d.mutex);
  d.sinks.push_back(sink);
}

void LogDispatcher::removeLogger(ILogger *sink) {
  Dispatcher *d = g_dispatcher.load(std::memory_order_acquire);
  if (!d)
    return;
  std::lock_guard<std::recursive_mutex> lock(d->mutex);
  d->sinks.remove(sink);
}

bool LogDispatcher::exists() { return g_dispatcher.load(std::memory_order_acquire) != nullptr; }

void LogDispatcher::write(std::uint8_t level, const std::function<const char *()> &text) {
  Dispatcher *d = g_dispatcher.load(std::memory_order_acquire);
  if (!d)
    return;
  std::lock_guard<std::recursive_mutex> lock(d->mutex);
  for (ILogger *sink : d->sinks) {
    if (level <= sink->level)
      sink->log(level, text());
  }
}

LogRecord::LogRecord(std::uint8_t level) : level_(level) {}

LogRecord::LogRecord(std::uint8_t level, const char *signature, const char *path, int line)
    : level_(level), signature_(signature), path_(path), line_(line) {}

LogRecord::~LogRecord() {
  if (!LogDispatcher::exists())
    return;
  if (signature_)
    stream_ << " in '" << signature_ << "' <" << path_ << "> at " << line_;
  std::string rendered;
  LogDispatcher::write(level_, [&]() -> const char * {
    if (rendered.empty())
      rendered = stream_.str();
    return rendered.c_str();
  });
}

} // namespace core
