// A stand-in automation server for tests of the COM adapter: it registers IDispatch objects
// in the running object table and answers property paths from a config file.
//
//   com_test_server --config FILE [--active NAME ProgID]... [--file NAME] [--event EVENT]
//   com_test_server --stop --event EVENT
//
// --active registers an application object under the CLSID the ProgID maps to (the
// ProgID key must exist in HKCR); --file registers a file moniker NAME. NAME is also the
// root of the object's paths in the config file, which holds `path=value` lines and is
// re-read on every call:
//   word.ActiveDocument.Name=Report.docx          a string
//   ppt.ActiveWindow.Selection.SlideRange.SlideIndex=i:3      a 4-byte integer
//   ppt.ActivePresentation=!0x80020009:No presentation        raises DISP_E_EXCEPTION
// A path that is a prefix of configured paths is an object. Calls with arguments extend
// the path ("Children(0)"); Item(n), ElementAt(n) and the default member with an argument
// index the collection the same way, and Count of a collection counts its indexed entries.
// Prints READY once registered (REGFAIL when a name could not be registered) and STOPPED
// after the stop event.
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(const wchar_t* text, size_t size) {
  if (size == 0) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring g_config_path;

std::map<std::string, std::string> read_config() {
  std::map<std::string, std::string> values;
  std::ifstream in(g_config_path.c_str(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Names get process-wide DISPIDs; 0 stays the default member.
std::map<std::string, DISPID> g_ids;
std::vector<std::string> g_names{""};

DISPID id_of(const std::string& name) {
  auto it = g_ids.find(name);
  if (it != g_ids.end()) return it->second;
  const DISPID id = static_cast<DISPID>(g_names.size());
  g_names.push_back(name);
  g_ids[name] = id;
  return id;
}

std::optional<std::string> argument_text(const VARIANT& arg) {
  VARIANT text;
  VariantInit(&text);
  if (FAILED(VariantChangeType(&text, const_cast<VARIANT*>(&arg), 0, VT_BSTR))) return std::nullopt;
  std::string out = narrow(text.bstrVal, SysStringLen(text.bstrVal));
  VariantClear(&text);
  return out;
}

class PathObject final : public IDispatch {
 public:
  explicit PathObject(std::string path) : path_(std::move(path)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    for (UINT i = 0; i < count; ++i) ids[i] = id_of(narrow(names[i], wcslen(names[i])));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* error, UINT*) override {
    if (id < 0 || static_cast<size_t>(id) >= g_names.size()) return DISP_E_MEMBERNOTFOUND;
    const std::string& name = g_names[id];
    std::vector<std::string> args;
    const UINT argc = params ? params->cArgs : 0;
    for (UINT i = 0; i < argc; ++i) {
      // Arguments arrive last first.
      auto text = argument_text(params->rgvarg[argc - 1 - i]);
      if (!text) return DISP_E_TYPEMISMATCH;
      args.push_back(*text);
    }
    std::string child;
    if (id == DISPID_VALUE || ((name == "Item" || name == "ElementAt") && !args.empty())) {
      if (args.empty()) return DISP_E_MEMBERNOTFOUND;
      child = path_;
    } else {
      child = path_ + "." + name;
    }
    if (!args.empty()) {
      child += "(";
      for (size_t i = 0; i < args.size(); ++i) child += (i ? "," : "") + args[i];
      child += ")";
    }
    const auto config = read_config();
    if (auto it = config.find(child); it != config.end()) return answer(it->second, result, error);
    bool object = false;
    std::set<std::string> indices;
    for (const auto& [key, value] : config) {
      if (starts_with(key, child + ".") || starts_with(key, child + "(")) object = true;
      if (name == "Count" && starts_with(key, path_ + "(")) {
        indices.insert(key.substr(0, key.find(')', path_.size())));
      }
    }
    if (name == "Count" && args.empty() && !indices.empty()) {
      if (result) {
        VariantInit(result);
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(indices.size());
      }
      return S_OK;
    }
    if (!object) return DISP_E_MEMBERNOTFOUND;
    if (result) {
      VariantInit(result);
      result->vt = VT_DISPATCH;
      result->pdispVal = new PathObject(child);
    }
    return S_OK;
  }

 private:
  static HRESULT answer(const std::string& value, VARIANT* result, EXCEPINFO* error) {
    if (starts_with(value, "!")) {
      const size_t colon = value.find(':');
      const std::string code =
          value.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
      const std::string text = colon == std::string::npos ? "" : value.substr(colon + 1);
      if (error) {
        ZeroMemory(error, sizeof *error);
        error->scode = static_cast<SCODE>(std::strtoul(code.c_str(), nullptr, 0));
        error->bstrSource = SysAllocString(L"KorvelComTestServer");
        error->bstrDescription = SysAllocString(widen(text).c_str());
      }
      return DISP_E_EXCEPTION;
    }
    if (!result) return S_OK;
    VariantInit(result);
    if (starts_with(value, "i:")) {
      result->vt = VT_I4;
      result->lVal = std::strtol(value.c_str() + 2, nullptr, 10);
    } else if (starts_with(value, "b:")) {
      result->vt = VT_BOOL;
      result->boolVal = value.substr(2) == "true" ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString(widen(value).c_str());
    }
    return S_OK;
  }

  LONG refs_ = 1;
  std::string path_;
};

int stop_server(const std::wstring& event_name) {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name.c_str());
  if (!event) return 1;
  SetEvent(event);
  CloseHandle(event);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> active;  // (root, ProgID)
  std::vector<std::string> files;
  std::wstring event_name = L"KorvelComTestServerStop";
  bool stop = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--config" && i + 1 < argc) {
      g_config_path = widen(argv[++i]);
    } else if (arg == "--active" && i + 2 < argc) {
      active.emplace_back(argv[i + 1], argv[i + 2]);
      i += 2;
    } else if (arg == "--file" && i + 1 < argc) {
      files.emplace_back(argv[++i]);
    } else if (arg == "--event" && i + 1 < argc) {
      event_name = widen(argv[++i]);
    } else if (arg == "--stop") {
      stop = true;
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
      return 2;
    }
  }
  if (stop) return stop_server(event_name);

  HANDLE stop_event = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::puts("REGFAIL CoInitializeEx");
    return 1;
  }
  bool ok = true;
  std::vector<DWORD> active_cookies;
  for (const auto& [root, prog_id] : active) {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(widen(prog_id).c_str(), &clsid);
    DWORD cookie = 0;
    if (SUCCEEDED(hr)) {
      auto* object = new PathObject(root);
      hr = RegisterActiveObject(object, clsid, ACTIVEOBJECT_STRONG, &cookie);
      object->Release();
    }
    if (hr != S_OK) {
      std::printf("REGFAIL %s 0x%08lx\n", prog_id.c_str(), static_cast<unsigned long>(hr));
      ok = false;
    } else {
      active_cookies.push_back(cookie);
    }
  }
  IRunningObjectTable* table = nullptr;
  std::vector<DWORD> file_cookies;
  if (!files.empty() && FAILED(GetRunningObjectTable(0, &table))) {
    std::puts("REGFAIL GetRunningObjectTable");
    ok = false;
  }
  for (const auto& name : files) {
    if (!table) break;
    IMoniker* moniker = nullptr;
    HRESULT hr = CreateFileMoniker(widen(name).c_str(), &moniker);
    DWORD cookie = 0;
    if (SUCCEEDED(hr)) {
      auto* object = new PathObject(name);
      hr = table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, object, moniker, &cookie);
      object->Release();
      moniker->Release();
    }
    // MK_S_MONIKERALREADYREGISTERED is a success code: someone else holds the name.
    if (hr != S_OK) {
      std::printf("REGFAIL %s 0x%08lx\n", name.c_str(), static_cast<unsigned long>(hr));
      if (hr == MK_S_MONIKERALREADYREGISTERED) table->Revoke(cookie);
      ok = false;
    } else {
      file_cookies.push_back(cookie);
    }
  }
  if (ok) std::puts("READY");
  std::fflush(stdout);

  // A single-threaded apartment must pump messages for calls to reach its objects.
  while (ok) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &stop_event, FALSE, INFINITE, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  for (DWORD cookie : active_cookies) RevokeActiveObject(cookie, nullptr);
  for (DWORD cookie : file_cookies) table->Revoke(cookie);
  if (table) table->Release();
  CoUninitialize();
  CloseHandle(stop_event);
  std::puts(ok ? "STOPPED" : "FAILED");
  std::fflush(stdout);
  return ok ? 0 : 1;
}
