// The reference count every object of ours behind a COM interface keeps; the last Release deletes it.
#pragma once

#include <atomic>

#include "winapi/objbase.h"

namespace winapi::detail {

template <class Interface>
class RefCounted : public Interface {
public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0)
      delete this;
    return left;
  }

private:
  std::atomic<ULONG> refs_{1};
};

} // namespace winapi::detail
