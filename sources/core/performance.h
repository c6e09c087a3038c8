// Frame section timing (PerformanceProfiler) and scoped run-time reports (RunTimeLogger).
#pragma once

#include <cstdint>
#include <map>

#include "core/bytestring.h"

// Accumulates milliseconds per named section; used on the game-loop thread only.
class PerformanceProfiler {
public:
  using Registry = std::map<STRING, PerformanceProfiler *>;

  // Times one section for the length of a scope.
  class ScopedTimer {
  public:
    ScopedTimer(PerformanceProfiler *profiler, const STRING &section);
    ~ScopedTimer();
    ScopedTimer(const ScopedTimer &) = delete;
    ScopedTimer &operator=(const ScopedTimer &) = delete;

  private:
    PerformanceProfiler *profiler;
    STRING section;
  };

  explicit PerformanceProfiler(const STRING &name) : name(name) {}

  // The profiler registered under the name, created on first use.
  static PerformanceProfiler *instance(Registry &registry, const STRING &name);
  static void destroyAll(Registry &registry);

  std::uint32_t start(const STRING &section);
  void stop(const STRING &section);
  // Writes every section's total as a share of the "total" section at level debug.
  void report();

  STRING name;
  std::map<STRING, std::uint32_t> totals;
  std::map<STRING, std::uint32_t> starts;
};

// Logs how long its scope took: always at level debug (threshold 0), or at level warning when
// the threshold in milliseconds was exceeded.
class RunTimeLogger {
public:
  using Clock = std::uint32_t (*)();
  // The clock defaults to utils::timeFromStartup; callers with a clock of their own pass it.
  explicit RunTimeLogger(const STRING &name, std::uint32_t threshold = 0, Clock clock = nullptr);
  ~RunTimeLogger();
  RunTimeLogger(const RunTimeLogger &) = delete;
  RunTimeLogger &operator=(const RunTimeLogger &) = delete;

private:
  Clock clock;
  std::uint32_t start;
  std::uint32_t threshold;
  STRING name;
};
