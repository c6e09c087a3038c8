// The current-instance pointer of the EGL context record.
#include "opengles/es_context.h"

#include <atomic>

#include "core/auto_singleton.h"

namespace instance_context {
namespace {
std::atomic<ESContext *> current{nullptr};
}

ESContext *get() { return current.load(std::memory_order_acquire); }

void set(ESContext *context) { current.store(context, std::memory_order_release); }

ESContext *getChecked() {
  ESContext *context = get();
  if (!context)
    core::fatalAssertion("instance_context::get()", __PRETTY_FUNCTION__, __FILE__, __LINE__);
  return context;
}

} // namespace instance_context
