// The wrapper of the library's callbacks: a call reaches its function only while the tracked object
// lives, and keeps the object alive until the function returns.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "multiplayer/webrtc/webrtc_connectoion.h"

namespace webrtc_test {
namespace {

// Says when it is gone.
struct Watched {
  explicit Watched(bool &gone) : gone(gone) {}
  ~Watched() { gone = true; }
  bool &gone;
};

TEST(Tracked, MadeFromAFunctionAndAWeakPointerItRunsOnlyWhileTheObjectLives) {
  bool gone = false;
  auto object = std::make_shared<Watched>(gone);
  std::vector<std::string> calls;
  bool aliveDuringTheCall = false;
  const webrtc::Tracked<void(std::string), std::weak_ptr<Watched>> tracked(
      [&](std::string text) {
        calls.push_back(std::move(text));
        // The last reference outside goes; the call's own keeps the object until it returns.
        object.reset();
        aliveDuringTheCall = !gone;
      },
      object);
  tracked("first");
  EXPECT_EQ(calls, std::vector<std::string>{"first"});
  EXPECT_TRUE(aliveDuringTheCall);
  EXPECT_TRUE(gone) << "released when the call returned";
  tracked("after");
  EXPECT_EQ(calls, std::vector<std::string>{"first"}) << "a call after the object is gone is dropped";
}

TEST(Tracked, AnEmptyFunctionOrAClosedGateCallsNothing) {
  bool gone = false;
  auto object = std::make_shared<Watched>(gone);
  int calls = 0;
  const webrtc::Tracked<void(), std::weak_ptr<Watched>> empty(std::function<void()>(), object);
  empty();
  auto gate = std::make_shared<webrtc::CallbackGate>();
  const webrtc::Tracked<void(), std::weak_ptr<Watched>> gated([&] { ++calls; }, object, gate);
  gated();
  EXPECT_EQ(calls, 1);
  gate->close();
  gated();
  EXPECT_EQ(calls, 1) << "the gate is closed";
}

} // namespace
} // namespace webrtc_test
