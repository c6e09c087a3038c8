// The operand stack's reservation: mapped once, committed by the OS page by page as slots are built.
#include "script/operand_stack.h"

#include <sys/mman.h>

#include <new>

#include "core/log.h"

#if defined(__SANITIZE_ADDRESS__)
#define SCRIPT_STACK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCRIPT_STACK_ASAN 1
#endif
#endif
#ifdef SCRIPT_STACK_ASAN
#include <sanitizer/asan_interface.h>
#define SCRIPT_STACK_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define SCRIPT_STACK_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define SCRIPT_STACK_POISON(p, n) ((void)(p), (void)(n))
#define SCRIPT_STACK_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace script {

OperandStack::OperandStack(int capacity) : capacity_(capacity > 0 ? capacity : 1) {
  bytes_ = static_cast<std::size_t>(capacity_) * sizeof(StackObject);
  // Address space only: untouched pages cost no memory.
  void *memory = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED)
    throw std::bad_alloc();
  base_ = static_cast<StackObject *>(memory);
}

OperandStack::~OperandStack() {
  for (int i = 0; i < built_; ++i)
    base_[i].~StackObject();
  SCRIPT_STACK_UNPOISON(base_, static_cast<std::size_t>(highWater_) * sizeof(StackObject));
  ::munmap(base_, bytes_);
}

bool OperandStack::build(int n) {
  if (n > capacity_) {
    KLOG_ERROR << "SCRIPT: operand stack full (" << capacity_ << " slots)";
    return false;
  }
  SCRIPT_STACK_UNPOISON(base_ + built_, static_cast<std::size_t>(n - built_) * sizeof(StackObject));
  for (; built_ < n; ++built_)
    new (base_ + built_) StackObject();
  if (built_ > highWater_)
    highWater_ = built_;
  return true;
}

void OperandStack::clear() {
  for (int i = 0; i < built_; ++i)
    base_[i].~StackObject();
  const std::size_t used = static_cast<std::size_t>(built_) * sizeof(StackObject);
  built_ = 0;
  count_ = 0;
  // Cleared slots are off limits to the address checker until built again.
  SCRIPT_STACK_POISON(base_, used);
  // Gives the pages back; the range stays reserved so no later mapping takes those addresses.
  const std::size_t page = 4096;
  const std::size_t whole = (used + page - 1) / page * page;
  if (whole != 0)
    ::madvise(base_, whole < bytes_ ? whole : bytes_, MADV_DONTNEED);
}

} // namespace script
