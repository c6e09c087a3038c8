// WMI: the locator, a namespace connection and instance enumeration of "Win32_PNPEntity".
#pragma once

#include "winapi/objbase.h"

using OLECHAR = wchar_t;
using LPCOLESTR = const OLECHAR *;
using LPCWSTR = const wchar_t *;
using BSTR = OLECHAR *;

// A BSTR is a plain wchar_t pointer here, so the compiler accepts an ordinary wide string in its
// place. By the Win32 convention, a string from this call is released with SysFreeString, not with
// free or delete.
BSTR SysAllocString(LPCOLESTR text);
void SysFreeString(BSTR text);

using VARTYPE = unsigned short;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_BSTR = 8;

// Only string values have a place here: bstrVal has a meaning when vt is VT_BSTR, so read vt
// first.
struct VARIANT {
  VARTYPE vt;
  BSTR bstrVal;
};
// A local VARIANT starts with an indeterminate vt and pointer, so initialise it before
// VariantClear looks at it.
void VariantInit(VARIANT *value);
HRESULT VariantClear(VARIANT *value);

constexpr HRESULT WBEM_S_NO_ERROR = S_OK;
// This is a success code, so a plain failure test does not notice that an enumeration ran short;
// check the returned count as well.
constexpr HRESULT WBEM_S_FALSE = S_FALSE;
// The top bit of 0x80041002 marks a failure in an HRESULT; the literal itself is unsigned, hence
// the cast.
constexpr HRESULT WBEM_E_NOT_FOUND = static_cast<HRESULT>(0x80041002);
constexpr HRESULT WBEM_E_INVALID_NAMESPACE = static_cast<HRESULT>(0x8004100E);
constexpr HRESULT WBEM_E_INVALID_CLASS = static_cast<HRESULT>(0x80041010);
// The two flags are separate bits and combine with |, giving 0x30.
constexpr LONG WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
constexpr LONG WBEM_FLAG_FORWARD_ONLY = 0x20;
constexpr LONG WBEM_INFINITE = -1;

constexpr DWORD RPC_C_AUTHN_WINNT = 10;
constexpr DWORD RPC_C_AUTHZ_NONE = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr DWORD EOAC_NONE = 0;

extern const CLSID CLSID_WbemLocator;
extern const IID IID_IWbemLocator;

class IWbemClassObject : public IUnknown {
public:
  // Only "DeviceID" is known; other names answer WBEM_E_NOT_FOUND.
  virtual HRESULT Get(LPCWSTR name, LONG flags, VARIANT *value, LONG *type, LONG *flavor) = 0;
};

class IEnumWbemClassObject : public IUnknown {
public:
  // WBEM_S_FALSE when fewer than `count` objects were left.
  virtual HRESULT Next(LONG timeout, ULONG count, IWbemClassObject **objects, ULONG *returned) = 0;
};

class IWbemServices : public IUnknown {
public:
  // As usual in COM, an interface handed back through an out pointer carries a reference that the
  // caller releases.
  virtual HRESULT CreateInstanceEnum(const BSTR className, LONG flags, void *context, IEnumWbemClassObject **out) = 0;
};

class IWbemLocator : public IUnknown {
public:
  virtual HRESULT ConnectServer(const BSTR nameSpace, const BSTR user, const BSTR password, const BSTR locale,
                                LONG flags, const BSTR authority, void *context, IWbemServices **out) = 0;
};

// In WMI use this comes after ConnectServer and before the first call on the connection, as it
// sets the authentication and impersonation of that proxy.
HRESULT CoSetProxyBlanket(IUnknown *proxy, DWORD authn, DWORD authz, OLECHAR *principal, DWORD authnLevel,
                          DWORD impLevel, void *identity, DWORD capabilities);
