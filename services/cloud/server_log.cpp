#include "services/cloud/server_log.h"

#include "core/timestamp.h"

namespace korvel::cloud {

void ServerLog::write(std::string_view level, std::string_view message) {
  const std::string stamp = core::format_date_time(clock_.local_now());
  std::lock_guard lock(mutex_);
  out_ << stamp << " [" << level << "] " << message << std::endl;
}

}  // namespace korvel::cloud
