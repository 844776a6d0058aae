#include "platform/console.h"

#include <cstdio>

#include "core/thread_annotations.h"

namespace korvel::platform {
namespace {

// Standard output, one whole line at a time across threads.
struct Out {
  core::Mutex mutex;
  std::FILE* stream GUARDED_BY(mutex) = stdout;
};

}  // namespace

void console_line(std::string_view line) {
  static Out out;
  core::MutexLock lock(out.mutex);
  std::fwrite(line.data(), 1, line.size(), out.stream);
  std::fputc('\n', out.stream);
  std::fflush(out.stream);
}

}  // namespace korvel::platform
