// Where the units below the application find its string table.
#include "core/localized_strings.h"

#include <atomic>

namespace core {
namespace {
std::atomic<Profile *> table{nullptr};
} // namespace

Profile *localizedStrings() { return table.load(); }

void setLocalizedStrings(Profile *strings) { table.store(strings); }

} // namespace core
