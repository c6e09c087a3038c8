// What ties the container reader to the rest of the engine: opening by file name (the whole
// file is read into memory first) and asking the application to exit. Kept apart so that the
// reader itself links with nothing but strings, streams and logging.
#include "core/application_events.h"
#include "core/byte_stream.h"
#include "core/fstream.h"
#include "core/log.h"
#include "core/resource.h"
#include "core/utils.h"

bool RESOURCE::openFile(const STRING &name, std::uint32_t formType, bool localised) {
  // A container that failed to open holds no stream, whatever it held before.
  close();
  const STRING path = utils::localizedPath(name, localised);
  FSTREAM file(path, "rb");
  if (!file.isOpen()) {
    KLOG_ERROR << "Can't open '" << path << "'";
    return false;
  }
  // One block as large as the file: chunk searches then never touch the disk. A short copy is
  // caught by the length check of open.
  auto memory = std::make_shared<ByteStream>(0, file.size());
  memory->loadFrom(file);
  const bool opened = open(std::move(memory), OPEN_READ, formType);
  if (!opened)
    close();
  file.close();
  return opened;
}

void RESOURCE::requestApplicationExit() {
  if (core::ApplicationEventsAnnouncer *application = core::ApplicationEventsAnnouncer::running())
    application->exit();
}
