// Web actors: long-running web jobs polled once per frame.
#pragma once

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"
#include "core/log.h"
#include "script/promises.h"

namespace core::web_actors {

class WebActors : public core::AutoSingleton<WebActors>, public core::AbstractComponent {
public:
  void afterTact() override {}

  // Starts the actor of the name with its argument; the promise id the script waits on, or
  // script::Promises::none for an unknown name.
  virtual int runActor(const STRING &name, const STRING & /*argument*/) {
    if (!(name == "SwitchConfiguration"))
      return script::Promises::none;
    script::Promises *promises = script::Promises::instancePtr();
    if (!promises)
      return script::Promises::none;
    // The configuration request comes with the web client's actors; until then it fails at once,
    // so a script waiting on it is not left waiting for ever.
    const int id = promises->create();
    KLOG_WARNING << "SwitchConfiguration: Request error.";
    promises->settle(id, false);
    return id;
  }
};

} // namespace core::web_actors
