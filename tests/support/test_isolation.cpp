// Every test in an engine test program starts with the logging state of a fresh process.
#include <gtest/gtest.h>

#include "core/log.h"

namespace {

class FreshLogging : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo &) override {
    core::Logger::shutdown();
    core::Logger::setDefaultLevel(core::LOG_NONE);
  }
};

const bool g_registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshLogging);
  return true;
}();

} // namespace
