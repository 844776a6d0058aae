// The floor a night's push is measured against: the rows the server stored, read back and
// loaded with COPY into fresh tables with the same columns and indexes, in one transaction.
// PostgreSQL only; the bench's main thread calls it once the night is over.
#pragma once

#include <cstdint>
#include <string>

namespace korvel::bench {

struct CopyBaseline {
  std::int64_t rows = 0;
  double seconds = 0;  // the COPYs and their commit only
};

// Throws std::runtime_error when the database cannot be reached or a step fails; the copies
// are dropped again.
CopyBaseline copy_baseline(const std::string& uri);

}  // namespace korvel::bench
