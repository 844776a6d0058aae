#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>

#include "platform/enrolment_lock.h"
#include "platform/platform_error.h"
#include "platform/win32/user_object_name.h"
#include "platform/win32/win32_util.h"

namespace korvel::platform {
namespace {

class MutexLock : public EnrolmentLock {
 public:
  explicit MutexLock(HANDLE h) : h_(h) {}
  ~MutexLock() override {
    ReleaseMutex(h_);
    CloseHandle(h_);
  }

 private:
  HANDLE h_;
};

// The lock is per data home, as the key file it guards: "Enrolment." and a hash of the folder's
// full path, case folded as Windows compares paths (kernel object names cannot hold "\").
std::wstring lock_name(const std::filesystem::path& data_home) {
  std::error_code ec;
  std::wstring path = std::filesystem::weakly_canonical(data_home, ec).wstring();
  if (ec) path = std::filesystem::absolute(data_home, ec).wstring();
  CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const wchar_t c : path) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 1099511628211ull;
  }
  wchar_t what[32];
  swprintf(what, 32, L"Enrolment.%016llx", static_cast<unsigned long long>(hash));
  return win32::user_object_name(what);
}

}  // namespace

std::unique_ptr<EnrolmentLock> acquire_enrolment_lock(const std::filesystem::path& data_home,
                                                      std::chrono::milliseconds limit) {
  HANDLE h = CreateMutexW(nullptr, FALSE, lock_name(data_home).c_str());
  if (!h) throw PlatformError(win32::last_error_text("CreateMutexW"));
  const auto ms = std::clamp<long long>(limit.count(), 0, INFINITE - 1);
  switch (WaitForSingleObject(h, static_cast<DWORD>(ms))) {
    case WAIT_OBJECT_0:
    // Its holder ended mid-enrolment; the key file is replaced whole, so nothing is half
    // written and the re-read under the lock decides.
    case WAIT_ABANDONED:
      return std::make_unique<MutexLock>(h);
    case WAIT_TIMEOUT:
      CloseHandle(h);
      return nullptr;
    default: {
      const std::string text = win32::last_error_text("WaitForSingleObject");
      CloseHandle(h);
      throw PlatformError(text);
    }
  }
}

}  // namespace korvel::platform
