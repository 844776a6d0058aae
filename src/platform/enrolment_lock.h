// One machine enrolment at a time per user and data home: the tray logger, sync runs and the
// pipeline all trade the same secret, and the service keeps only the last key it issued. Any
// thread; a lock is released on the thread that took it.
//
// Windows: a named mutex in the session's namespace carrying the user name and a hash of the
// data home's path; one left abandoned by an ended process is taken over. Elsewhere: an
// exclusive flock on korvel-enrol.lock in the data home, per open file description, so two
// threads of one process exclude each other too.
// Either way the lock goes when its holder ends, however it ends. Not re-entrant.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

namespace korvel::platform {

inline constexpr const char* ENROLMENT_LOCK_FILE = "korvel-enrol.lock";

// Held while one enrolment decides and stores the machine key; released when destroyed.
class EnrolmentLock {
 public:
  virtual ~EnrolmentLock() = default;
};

// Waits up to `limit` (zero: one try) for this user's enrolment lock; nullptr when another
// holder kept it that long. Throws PlatformError when the lock cannot be set up at all (the
// data home cannot be created, say).
std::unique_ptr<EnrolmentLock> acquire_enrolment_lock(const std::filesystem::path& data_home,
                                                      std::chrono::milliseconds limit);

}  // namespace korvel::platform
