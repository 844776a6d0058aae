#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/enrolment_lock.h"
#include "platform/platform_error.h"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;

// flock has no timed wait; an enrolment is one exchange, so a short poll costs nothing.
constexpr std::chrono::milliseconds kPoll{20};

class FileLock : public EnrolmentLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() override { ::close(fd_); }  // closing drops the lock

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<EnrolmentLock> acquire_enrolment_lock(const fs::path& data_home,
                                                      std::chrono::milliseconds limit) {
  std::error_code ec;
  fs::create_directories(data_home, ec);
  const fs::path path = data_home / ENROLMENT_LOCK_FILE;
  // Opened anew by every caller: flock then tells apart threads of one process as well.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw PlatformError("Cannot open " + path.string() + ": " + std::strerror(errno));
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::make_unique<FileLock>(fd);
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) {
      ::close(fd);
      throw PlatformError("Cannot lock " + path.string() + ": " + std::strerror(error));
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kPoll, deadline - now));
  }
  ::close(fd);
  return nullptr;
}

}  // namespace korvel::platform
