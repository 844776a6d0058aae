// Line output of the sync and the pipeline: valid UTF-8 (bad bytes become U+FFFD), every
// line flushed at once. One Console per run; used from the run's thread only.
#pragma once

#include <ostream>
#include <string_view>

namespace korvel::sync {

class Console {
 public:
  explicit Console(std::ostream& out) : out_(out) {}
  void line(std::string_view text = {});

 private:
  std::ostream& out_;
};

}  // namespace korvel::sync
