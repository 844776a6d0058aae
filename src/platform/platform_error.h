// The failure every desktop adapter reports when an operating-system call fails. Thrown by
// adapters on any thread; logic code catches it at its poll round or hook callback.
#pragma once

#include <stdexcept>

namespace korvel::platform {

class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace korvel::platform
