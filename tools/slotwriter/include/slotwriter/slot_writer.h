// Builds save-slot files and the slot index file byte by byte, whole and in damaged forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace slotwriter {

// "autosave.dat" for slot 0, else "autosave<n>.dat" (n in decimal, "-" for negative n).
std::string slotFileName(std::int32_t slot);
// A save file: the snapshot id, a zero byte, then the settings dump as the store wrote it.
std::string slotFile(const std::string &id, const std::string &dump);
// The id and its zero byte, without a dump.
inline std::string idOnly(const std::string &id) { return slotFile(id, std::string()); }
// The first `keep` bytes of a file (a write cut short).
std::string cut(const std::string &file, std::size_t keep);
// "metadata.dat": the slot as 4 bytes little-endian; `length` below 4 keeps only the first bytes.
std::string metadata(std::int32_t slot, std::size_t length = 4);
// The snapshot id a save of this total time carries.
std::string deviceId(std::int32_t totalTime);

} // namespace slotwriter
