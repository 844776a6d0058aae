#include <windows.h>

#include <algorithm>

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

}  // namespace

std::unique_ptr<EnrolmentLock> acquire_enrolment_lock(const std::filesystem::path&,
                                                      std::chrono::milliseconds limit) {
  HANDLE h = CreateMutexW(nullptr, FALSE, win32::user_object_name(L"Enrolment").c_str());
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
