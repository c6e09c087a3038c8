// Base of the platform back ends: each keeps a pointer to the owner it serves.
#pragma once

#include "core/auto_singleton.h"

template <class Owner>
class Private {
public:
  explicit Private(Owner *owner) : publicPtr(owner) { KORVANE_ASSERT(publicPtr); }
  virtual ~Private() = default;

  Owner *owner() const { return publicPtr; }

protected:
  Owner *publicPtr;
};
