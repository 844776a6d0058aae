// What every step of one engine run shares: the database, the clock, the console and the
// read settings. One run uses it from one thread.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "store/chunked_scan.h"

namespace korvel::patterns {

// Told about every read statement and every transaction that saves findings, so a caller
// can watch how long each one holds the database (the benchmark does).
class ReadObserver {
 public:
  virtual ~ReadObserver() = default;
  virtual void read_started(std::string_view table) = 0;
  virtual void read_finished(std::string_view table) = 0;
  virtual void save_started() {}
  virtual void save_finished() {}
};

struct EngineContext {
  std::string db_path;
  core::Clock& clock;
  std::ostream& out;
  ReadObserver* observer = nullptr;
  std::int64_t chunk_ids = store::DEFAULT_SCAN_CHUNK_IDS;

  // One console line, flushed at once so a watching pipeline sees progress.
  void line(std::string_view text) const {
    out << text << '\n';
    out.flush();
  }
};

}  // namespace korvel::patterns
