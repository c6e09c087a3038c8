// Section totals with their periodic report, and run-time reports of slow operations.
#include "core/performance.h"

#include <iomanip>

#include "core/log.h"
#include "core/utils.h"

namespace {
// Adds up elapsed milliseconds per named section and logs the totals as percentages of one base
// section. start stores a time, stop adds the difference to the section's total, and ScopedTimer
// pairs the two over a scope. RunTimeLogger works apart from these and logs a single scope from
// its destructor.
const char kBaseSection[] = "total";
}

PerformanceProfiler *PerformanceProfiler::instance(Registry &registry, const STRING &name) {
  // operator[] inserts a null pointer for a new name, and the reference lets the assignment below
  // fill that same slot.
  PerformanceProfiler *&slot = registry[name];
  if (!slot)
    slot = new PerformanceProfiler(name);
  return slot;
}

void PerformanceProfiler::destroyAll(Registry &registry) {
  for (auto &entry : registry)
    delete entry.second;
  registry.clear();
}

std::uint32_t PerformanceProfiler::start(const STRING &section) {
  std::uint32_t now = utils::timeFromStartup();
  starts[section] = now;
  return now;
}

void PerformanceProfiler::stop(const STRING &section) {
  std::uint32_t now = utils::timeFromStartup();
  // A section stopped without a start counts from now, so it adds 0.
  auto started = starts.try_emplace(section, now).first;
  totals[section] += now - started->second;
}

void PerformanceProfiler::report() {
  const std::uint32_t base = totals[kBaseSection];
  if (core::Logger::globalLevel() < core::LOG_DEBUG)
    return;
  KLOG_DEBUG << "Perfomance: report '" << name << "'";
  KLOG_DEBUG << "  duration - " << std::setw(6) << base << " ms    part - 100%    base time name - " << kBaseSection;
  std::uint64_t coverage = 0;
  if (base != 0) {
    for (const auto &[section, total] : totals) {
      if (section == kBaseSection)
        continue;
      // Multiplied in 64 bits, since total * 100 no longer fits 32 bits above 42949672 ms. The
      // division truncates: 5 of 16 ms gives 31.
      const std::uint64_t part = std::uint64_t(total) * 100 / base;
      KLOG_DEBUG << "  duration - " << std::setw(6) << total << " ms    part - " << std::setw(3) << part
                 << "%    base time name - " << section;
      coverage += part;
    }
  }
  KLOG_DEBUG << "  coverage - " << coverage << "%";
}

PerformanceProfiler::ScopedTimer::ScopedTimer(PerformanceProfiler *profiler, const STRING &section)
    : profiler(profiler), section(section) {
  profiler->start(section);
}

PerformanceProfiler::ScopedTimer::~ScopedTimer() { profiler->stop(section); }

// clock is declared before start, so it is already set when start is initialised; this->clock
// names the member, as the parameter may be null.
RunTimeLogger::RunTimeLogger(const STRING &name, std::uint32_t threshold, Clock clock)
    : clock(clock ? clock : &utils::timeFromStartup), start(this->clock()), threshold(threshold), name(name) {}

RunTimeLogger::~RunTimeLogger() {
  const std::uint32_t elapsed = clock() - start;
  // The limit itself stays silent: with threshold 50, 50 ms logs nothing and 51 ms warns.
  if (elapsed <= threshold)
    return;
  if (threshold == 0) {
    KLOG_DEBUG << name << ", run time " << elapsed << " ms";
  } else {
    KLOG_WARNING << name << ", run time " << elapsed << " ms / " << threshold << " ms";
  }
}
