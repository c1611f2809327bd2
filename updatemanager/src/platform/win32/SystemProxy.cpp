#include "platform/SystemProxy.h"

#include <windows.h>

// This builds on windows.h.
#include <winhttp.h>

#include "platform/win32/WideText.h"

namespace Vintrel::Engine::Platform {

namespace {

// A script's address is on the company's network: a short wait for it, and
// the fixed settings (or none) when it does not come.
constexpr int kScriptTimeoutMs = 10000;

// The strings the settings come in, freed as WinHTTP asks.
struct GlobalText {
  LPWSTR text = nullptr;
  ~GlobalText() {
    if (text != nullptr) GlobalFree(text);
  }
  std::string Utf8() const { return text == nullptr ? "" : Narrow(text, kPathCodePage); }
  bool Empty() const { return text == nullptr || *text == L'\0'; }
};

struct Session {
  HINTERNET handle = nullptr;
  ~Session() {
    if (handle != nullptr) WinHttpCloseHandle(handle);
  }
};

enum class ScriptVerdict { None, Direct, Proxy };

// What the configuration script at `script_url`, or the one automatic
// detection finds, says for `url`; None when there is no script or it cannot
// be had or run. `proxies` gets the proxies it names.
ScriptVerdict AskScript(const std::wstring& url, bool detect, LPCWSTR script_url, std::string& proxies) {
  Session session;
  session.handle =
      WinHttpOpen(L"Updater", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session.handle == nullptr) return ScriptVerdict::None;
  WinHttpSetTimeouts(session.handle, kScriptTimeoutMs, kScriptTimeoutMs, kScriptTimeoutMs, kScriptTimeoutMs);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (detect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (script_url != nullptr && *script_url != L'\0') {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script_url;
  }
  WINHTTP_PROXY_INFO info{};
  // The user's own credentials go to the script's server only when it asks.
  BOOL found = WinHttpGetProxyForUrl(session.handle, url.c_str(), &options, &info);
  if (!found && GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
    options.fAutoLogonIfChallenged = TRUE;
    found = WinHttpGetProxyForUrl(session.handle, url.c_str(), &options, &info);
  }
  if (!found) return ScriptVerdict::None;
  const GlobalText proxy{info.lpszProxy};
  const GlobalText bypass{info.lpszProxyBypass};
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || proxy.Empty()) return ScriptVerdict::Direct;
  proxies = proxy.Utf8();
  return ScriptVerdict::Proxy;
}

}  // namespace

std::optional<SystemProxySetting> SystemProxyFor(const std::string& url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
  const GlobalText script{config.lpszAutoConfigUrl};
  const GlobalText proxy{config.lpszProxy};
  const GlobalText bypass{config.lpszProxyBypass};
  // As the browsers do: a script, when there is one to be had, decides;
  // without one the fixed proxy applies.
  if (config.fAutoDetect || !script.Empty()) {
    std::string proxies;
    switch (AskScript(Widen(url, kPathCodePage), config.fAutoDetect, script.text, proxies)) {
      case ScriptVerdict::Direct:
        return std::nullopt;
      case ScriptVerdict::Proxy:
        return SystemProxySetting{proxies, ""};
      case ScriptVerdict::None:
        break;
    }
  }
  if (proxy.Empty()) return std::nullopt;
  return SystemProxySetting{proxy.Utf8(), bypass.Utf8()};
}

}  // namespace Vintrel::Engine::Platform
