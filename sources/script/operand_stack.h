// script::OperandStack: the machine's operand stack, one reservation whose slots never move.
#pragma once

#include <cstddef>

#include "script/stack_object.h"

namespace script {

// Script references (load-reference) hand the address of a slot to the pointer storage, so a
// slot must keep its address while the stack grows: the whole capacity is reserved once and the
// OS commits pages only as they are touched. The count is the stack pointer; slots above it keep
// their old values until reused.
class OperandStack {
public:
  explicit OperandStack(int capacity);
  OperandStack(const OperandStack &) = delete;
  OperandStack &operator=(const OperandStack &) = delete;
  ~OperandStack();

  int size() const { return count_; }
  bool isEmpty() const { return count_ == 0; }
  int capacity() const { return capacity_; }
  // Slots [0, built()) hold constructed values, also those above the count.
  int built() const { return built_; }

  StackObject &operator[](int n) { return base_[n]; }
  const StackObject &operator[](int n) const { return base_[n]; }
  StackObject *at(int n) { return base_ + n; }
  const StackObject *at(int n) const { return base_ + n; }
  StackObject *begin() { return base_; }
  StackObject *end() { return base_ + count_; }
  const StackObject *begin() const { return base_; }
  const StackObject *end() const { return base_ + count_; }

  // Slots never used before start as the integer 0. False, reported, past the capacity.
  bool setCount(int n) {
    if (n < 0)
      n = 0;
    if (n > built_ && !build(n))
      return false;
    count_ = n;
    return true;
  }
  // Lowers the count to n, 0 <= n <= size(): nothing to build or check.
  void lower(int n) { count_ = n; }
  // Sets the count to n, 0 <= n <= built(): the slots are there already.
  void setBuiltCount(int n) { count_ = n; }
  // False, reported, past the capacity.
  bool append(const StackObject &value) {
    if (count_ >= built_ && !build(count_ + 1))
      return false;
    base_[count_] = value;
    ++count_;
    return true;
  }
  // Destroys every slot and gives its memory back; the addresses stay reserved.
  void clear();

private:
  bool build(int n);

  StackObject *base_ = nullptr;
  std::size_t bytes_ = 0;
  int capacity_ = 0;
  int count_ = 0;
  // Slots [0, built_) hold constructed values.
  int built_ = 0;
  int highWater_ = 0;
};

} // namespace script
