// The executable's resources as registered tables: dialogs, bitmaps, accelerators, named stubs.
#include <map>
#include <mutex>

#include "resources_internal.h"
#include "window_internal.h"

namespace winapi {
namespace {

// Keeps the program's resources in process-wide tables keyed by name and answers the Win32 load
// calls from them. The register functions fill the tables, and resourceName turns a Win32 name,
// text or integer, into the key the loaders look up. Dialogs and bitmaps go out as shared pointers
// and accelerators as pointers to heap tables, while icons, cursors, menus and stock objects are
// plain numbers that must not be dereferenced. Registration has to come before the load, because
// an unknown name yields null.
struct AcceleratorTable {
  std::vector<ACCEL> entries;
};

struct Resources {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const DialogTemplate>> dialogs;
  std::map<std::string, std::shared_ptr<const detail::Bitmap>> bitmaps;
  std::map<std::string, std::vector<ACCEL>> accelerators;
  std::map<std::string, int> names;
};

// Built on first use, so a registration made during static initialization finds the tables ready.
Resources &resources() {
  static Resources r;
  return r;
}

// Handles of resources that are only ever named, never drawn.
HICON__ *namedHandle(int index) {
  return reinterpret_cast<HICON__ *>(static_cast<std::uintptr_t>(0x20000 + index * 4));
}

} // namespace

// An integer name becomes its decimal value after a hash sign, so MAKEINTRESOURCE(101) gives
// "#101", and the resource must be registered under that spelling to be found. Text is kept as it
// is, which makes lookups case-sensitive.
std::string resourceName(LPCSTR name) {
  if (!name)
    return {};
  if (IS_INTRESOURCE(name)) {
    std::string text = "#"; // appended, not "#" + ...: gcc 12 reports a bogus overlap there at -O3
    text += std::to_string(reinterpret_cast<std::uintptr_t>(name));
    return text;
  }
  return name;
}

void registerDialog(const std::string &name, DialogTemplate dialog) {
  std::lock_guard guard(resources().mutex);
  resources().dialogs[name] = std::make_shared<const DialogTemplate>(std::move(dialog));
}

void registerBitmap(const std::string &name, int width, int height, std::vector<std::uint8_t> pixels) {
  // Pixels must be packed without row padding: a 3 by 2 image needs exactly 18 bytes, not the 24
  // that rows aligned to four bytes would take. Anything else is dropped without an error.
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height * 3)
    return;
  std::lock_guard guard(resources().mutex);
  resources().bitmaps[name] = std::make_shared<const detail::Bitmap>(detail::Bitmap{width, height, std::move(pixels)});
}

void registerAccelerators(const std::string &name, std::vector<ACCEL> entries) {
  std::lock_guard guard(resources().mutex);
  resources().accelerators[name] = std::move(entries);
}

void registerResourceName(const std::string &name) {
  std::lock_guard guard(resources().mutex);
  auto &names = resources().names;
  // The size is read before the insertion, so the first name gets 1 and thus the handle 0x20004.
  // Registering a name again keeps its number, because emplace leaves an existing entry alone.
  names.emplace(name, static_cast<int>(names.size()) + 1);
}

namespace detail {

// The caller shares ownership, so a template in use survives a later registration under the same
// name.
std::shared_ptr<const DialogTemplate> findDialog(const std::string &name) {
  std::lock_guard guard(resources().mutex);
  auto it = resources().dialogs.find(name);
  return it == resources().dialogs.end() ? nullptr : it->second;
}

std::shared_ptr<const Bitmap> findBitmap(const std::string &name) {
  std::lock_guard guard(resources().mutex);
  auto it = resources().bitmaps.find(name);
  return it == resources().bitmaps.end() ? nullptr : it->second;
}

} // namespace detail
} // namespace winapi

using namespace winapi;

HACCEL CreateAcceleratorTableA(const ACCEL *entries, int count) {
  if (!entries || count <= 0)
    return nullptr;
  auto *table = new AcceleratorTable{std::vector<ACCEL>(entries, entries + count)};
  return reinterpret_cast<HACCEL>(table);
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  if (!table)
    return FALSE;
  delete reinterpret_cast<AcceleratorTable *>(table);
  return TRUE;
}

// Loaded tables belong to the module and live as long as the process, as on Windows.
HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR name) {
  std::vector<ACCEL> entries;
  {
    std::lock_guard guard(resources().mutex);
    auto it = resources().accelerators.find(resourceName(name));
    if (it == resources().accelerators.end())
      return nullptr;
    // Copied out so that the resource mutex is released before loadedMutex is taken; the two are
    // never held together.
    entries = it->second;
  }
  static std::mutex loadedMutex;
  static std::map<std::string, std::unique_ptr<AcceleratorTable>> loaded;
  std::lock_guard guard(loadedMutex);
  auto &slot = loaded[resourceName(name)];
  slot = std::make_unique<AcceleratorTable>(AcceleratorTable{std::move(entries)});
  return reinterpret_cast<HACCEL>(slot.get());
}

int TranslateAcceleratorA(HWND hwnd, HACCEL handle, LPMSG msg) {
  if (!hwnd || !handle || !msg)
    return 0;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)
    return 0;
  const auto *table = reinterpret_cast<const AcceleratorTable *>(handle);
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const bool control = GetKeyState(VK_CONTROL) < 0;
  const bool alt = GetKeyState(VK_MENU) < 0;
  for (const ACCEL &entry : table->entries) {
    if (!(entry.fVirt & FVIRTKEY) || entry.key != msg->wParam)
      continue;
    // Modifiers must match exactly, both ways: an entry for Ctrl+S does not fire while Shift is
    // held too.
    if (((entry.fVirt & FSHIFT) != 0) != shift || ((entry.fVirt & FCONTROL) != 0) != control ||
        ((entry.fVirt & FALT) != 0) != alt)
      continue;
    // The 1 in the high word marks the command as coming from an accelerator. The table is not
    // touched after this call, whatever the handler does.
    SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
    return 1;
  }
  return 0;
}

namespace {

// Without an instance the handle comes from the low 12 bits of the name: IDC_ARROW, 0x7F00, gives
// 0x1FF00. That range ends at 0x1FFFF, just below the handles of registered names.
HICON namedResource(HINSTANCE instance, LPCSTR name) {
  if (!name)
    return nullptr;
  // System resources (no instance), such as IDC_ARROW, always exist.
  if (!instance)
    return reinterpret_cast<HICON>(
        static_cast<std::uintptr_t>(0x1F000 + (reinterpret_cast<std::uintptr_t>(name) & 0xFFF)));
  std::lock_guard guard(resources().mutex);
  auto it = resources().names.find(resourceName(name));
  return it == resources().names.end() ? nullptr : namedHandle(it->second);
}

} // namespace

HICON LoadIconA(HINSTANCE instance, LPCSTR name) { return namedResource(instance, name); }

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) { return namedResource(instance, name); }

HMENU LoadMenuA(HINSTANCE instance, LPCSTR name) { return reinterpret_cast<HMENU>(namedResource(instance, name)); }

HGDIOBJ GetStockObject(int object) {
  if (object < 0 || object > 20)
    return nullptr;
  // The base keeps object 0 from turning into a null handle; 20 gives 0x30050.
  return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(0x30000 + object * 4));
}
