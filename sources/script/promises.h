// Script promises: asynchronous results handed back to level scripts by id.
#pragma once

#include <climits>

#include "core/auto_singleton.h"
#include "core/component.h"

namespace script {

class Promises : public core::AutoSingleton<Promises>, public core::AbstractComponent {
public:
  int nextId() const { return nextId_; }

private:
  int nextId_ = INT_MIN;
};

} // namespace script
