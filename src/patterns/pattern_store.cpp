#include "patterns/pattern_store.h"

#include "core/timestamp.h"
#include "core/utf8.h"
#include "store/db.h"
#include "store/schema.h"

namespace korvel::patterns {

void init_patterns_table(const EngineContext& ctx) {
  store::create_table(ctx.db_path, store::kPatternsTable);
  ctx.line(store::kPatternsTable.ready_line);
}

void clear_old_patterns(const EngineContext& ctx) {
  store::execute(ctx.db_path, "DELETE FROM patterns");
}

void save_pattern(const EngineContext& ctx, std::string_view pattern_type,
                  std::string_view description, double confidence, const core::Json& detail) {
  const auto detail_text = store::detail_json(detail);
  store::insert(ctx.db_path,
                "INSERT INTO patterns (detected_at, pattern_type, description, confidence, detail) "
                "VALUES (?, ?, ?, ?, ?)",
                {core::local_timestamp(ctx.clock), std::string(pattern_type),
                 std::string(description), confidence,
                 detail_text ? store::Value(*detail_text) : store::Value(std::monostate{})});
  constexpr std::size_t kShown = 90;
  std::string text = "  \u2713 " + core::take_code_points(description, kShown);
  if (core::code_point_length(description) > kShown) text += "...";
  text += " (confidence: " + core::format_real(confidence) + ")";
  ctx.line(text);
}

}  // namespace korvel::patterns
