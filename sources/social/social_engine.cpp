// Social engine: provider registration and the start-up check of each provider.
#include "social/social_engine.h"

#include "core/configuration.h"

namespace social {

// Keeps the providers registered by name and, at start-up, drops each one whose own initialize
// returns false. Without a configuration they get an empty default Profile. The result is true
// even when no provider remains, so findProvider callers must handle null.
bool SocialEngine::initialize(const core::EngineDelegate &) {
  const core::Configuration *config = core::Configuration::instancePtr();
  static const Profile noConfiguration;
  const Profile &profile = config ? static_cast<const Profile &>(*config) : noConfiguration;
  for (auto it = providers_.begin(); it != providers_.end();) {
    if (it->second->initialize(profile))
      ++it;
    else
      it = providers_.erase(it);
  }
  return true;
}

// Registering a name again destroys its earlier provider.
void SocialEngine::addProvider(const STRING &name, std::unique_ptr<SocialProvider> provider) {
  providers_[name] = std::move(provider);
}

SocialProvider *SocialEngine::findProvider(const STRING &name) const {
  auto found = providers_.find(name);
  return found == providers_.end() ? nullptr : found->second.get();
}

} // namespace social
