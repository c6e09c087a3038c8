// The equipment records store (its record tables arrive with the equipment rules).
#pragma once

#include "core/auto_singleton.h"
#include "core/component.h"

namespace equipment {

class Storage : public core::AutoSingleton<Storage>, public core::AbstractComponent {};

} // namespace equipment
