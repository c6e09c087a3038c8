// WMI: a locator whose "root\cimv2" namespace lists the attached game controllers as Win32_PNPEntity.
#include "winapi/wbemidl.h"

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <new>
#include <string>
#include <vector>

#include "joysticks.h"

// Answers, inside the process, the COM calls a program makes to list plug-and-play devices through
// WMI. CoCreateInstance hands out a Locator, whose ConnectServer gives a Services object; its
// CreateInstanceEnum copies the ids of the attached controllers into an EntityList, and Next wraps
// them in Entity objects that know one property, DeviceID. Every object handed out carries a
// reference the caller must release, and a string read from an Entity goes back through
// VariantClear or SysFreeString.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const CLSID CLSID_WbemLocator = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const IID IID_IWbemLocator = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

// Copies up to and including the terminator and stores no length in front, so the text ends at its
// first null character. The result must go back through SysFreeString, whose delete[] matches this
// new[].
BSTR SysAllocString(LPCOLESTR text) {
  if (!text)
    return nullptr;
  const std::size_t n = std::wcslen(text);
  auto *copy = new (std::nothrow) OLECHAR[n + 1];
  if (copy)
    std::wmemcpy(copy, text, n + 1);
  return copy;
}

void SysFreeString(BSTR text) { delete[] text; }

void VariantInit(VARIANT *value) {
  if (value) {
    value->vt = VT_EMPTY;
    value->bstrVal = nullptr;
  }
}

// Only a string is freed; other types are just reset. The reset to VT_EMPTY makes a second call on
// the same value harmless instead of freeing the text twice.
HRESULT VariantClear(VARIANT *value) {
  if (!value)
    return E_INVALIDARG;
  if (value->vt == VT_BSTR)
    SysFreeString(value->bstrVal);
  VariantInit(value);
  return S_OK;
}

HRESULT CoSetProxyBlanket(IUnknown *proxy, DWORD, DWORD, OLECHAR *, DWORD, DWORD, void *, DWORD) {
  return proxy ? S_OK : E_INVALIDARG;
}

#include "ref_counted.h"

namespace {

template <class Interface>
class Counted : public winapi::detail::RefCounted<Interface> {
public:
  HRESULT QueryInterface(REFIID iid, void **object) override {
    if (!object)
      return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown)
      return E_NOINTERFACE;
    this->AddRef();
    *object = static_cast<IUnknown *>(this);
    return S_OK;
  }
};

std::wstring lower(const wchar_t *text) {
  std::wstring out;
  for (; text && *text; ++text)
    out.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(*text))));
  return out;
}

class Entity final : public Counted<IWbemClassObject> {
public:
  explicit Entity(std::wstring deviceId) : deviceId_(std::move(deviceId)) {}
  HRESULT Get(LPCWSTR name, LONG, VARIANT *value, LONG *type, LONG *flavor) override {
    if (!name || !value)
      return E_INVALIDARG;
    if (lower(name) != L"deviceid")
      return WBEM_E_NOT_FOUND;
    // The old contents are overwritten, not freed, so a VARIANT reused across calls has to be
    // cleared first.
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(deviceId_.c_str());
    if (type)
      *type = VT_BSTR;
    if (flavor)
      *flavor = 0;
    return value->bstrVal ? S_OK : E_OUTOFMEMORY;
  }

private:
  std::wstring deviceId_;
};

class EntityList final : public Counted<IEnumWbemClassObject> {
public:
  explicit EntityList(std::vector<std::wstring> ids) : ids_(std::move(ids)) {}
  HRESULT Next(LONG, ULONG count, IWbemClassObject **objects, ULONG *returned) override {
    if (!objects || !returned)
      return E_INVALIDARG;
    ULONG n = 0;
    // next_ keeps the position between calls. With three ids and a count of 2, the first call
    // returns two objects and WBEM_S_NO_ERROR, the second one object and WBEM_S_FALSE.
    for (; n < count && next_ < ids_.size(); ++n)
      objects[n] = new Entity(ids_[next_++]);
    *returned = n;
    return n == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
  }

private:
  std::vector<std::wstring> ids_;
  std::size_t next_ = 0;
};

class Services final : public Counted<IWbemServices> {
public:
  HRESULT CreateInstanceEnum(const BSTR className, LONG, void *, IEnumWbemClassObject **out) override {
    if (!className || !out)
      return E_INVALIDARG;
    *out = nullptr;
    if (lower(className) != L"win32_pnpentity")
      return WBEM_E_INVALID_CLASS;
    // Plug-and-play ids of HID game controllers; none is an XInput ("IG_") interface here.
    std::vector<std::wstring> ids;
    // If the joysticks can't be acquired, the caller still gets S_OK with an empty list. The
    // release pairs with a successful acquire, hence its place inside the branch.
    if (winapi::detail::acquireJoysticks()) {
      for (const auto &info : winapi::detail::listJoysticks()) {
        wchar_t id[64];
        // %04X pads to four digits: vendor 0x1234, product 0xAB and instance 3 give
        // HID\VID_1234&PID_00AB\3.
        std::swprintf(id, 64, L"HID\\VID_%04X&PID_%04X\\%d", info.vendor, info.product, info.instanceId);
        ids.emplace_back(id);
      }
      winapi::detail::releaseJoysticks();
    }
    *out = new EntityList(std::move(ids));
    return S_OK;
  }
};

class Locator final : public Counted<IWbemLocator> {
public:
  HRESULT QueryInterface(REFIID iid, void **object) override {
    if (object && iid == IID_IWbemLocator) {
      AddRef();
      *object = static_cast<IWbemLocator *>(this);
      return S_OK;
    }
    return Counted<IWbemLocator>::QueryInterface(iid, object);
  }
  HRESULT ConnectServer(const BSTR nameSpace, const BSTR, const BSTR, const BSTR, LONG, const BSTR, void *,
                        IWbemServices **out) override {
    if (!nameSpace || !out)
      return E_INVALIDARG;
    *out = nullptr;
    const std::wstring name = lower(nameSpace);
    if (name != L"\\\\.\\root\\cimv2" && name != L"root\\cimv2")
      return WBEM_E_INVALID_NAMESPACE;
    *out = new Services;
    return S_OK;
  }
};

} // namespace

bool comInitialized();

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID *object) {
  if (!object)
    return E_POINTER;
  *object = nullptr;
  if (!comInitialized())
    return CO_E_NOTINITIALIZED;
  if (clsid != CLSID_WbemLocator || outer || !(context & CLSCTX_INPROC_SERVER))
    return REGDB_E_CLASSNOTREG;
  auto *locator = new Locator;
  // QueryInterface adds the caller's reference, then Release drops the one from creation. If iid
  // is refused, that Release is what frees the locator.
  const HRESULT hr = locator->QueryInterface(iid, object);
  locator->Release();
  return hr;
}
