// The string built-in of the level script; its text sub-commands arrive with the text services.
#include "core/log.h"
#include "script/script.h"
#include "script_exec.h"

namespace string_script {

void handleScriptCommand(SCRIPT &script) {
  const int command = script.popInt();
  KLOG_ERROR << "Unhandled script command: " << command;
}

} // namespace string_script
