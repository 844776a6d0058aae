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

void save_patterns(const EngineContext& ctx, const std::vector<Finding>& findings) {
  if (findings.empty()) return;
  if (ctx.observer) ctx.observer->save_started();
  {
    store::Connection conn(ctx.db_path);
    store::Transaction transaction(conn, store::Transaction::Mode::kImmediate);
    store::Statement insert = conn.prepare(
        "INSERT INTO patterns (detected_at, pattern_type, description, confidence, detail) "
        "VALUES (?, ?, ?, ?, ?)");
    for (const Finding& f : findings) {
      const auto detail_text = store::detail_json(f.detail);
      insert.reset();
      insert.bind_all({core::local_timestamp(ctx.clock), f.pattern_type, f.description,
                       f.confidence,
                       detail_text ? store::Value(*detail_text) : store::Value(std::monostate{})});
      while (insert.step()) {
      }
    }
    insert.reset();
    transaction.commit();
  }
  if (ctx.observer) ctx.observer->save_finished();

  constexpr std::size_t kShown = 90;
  for (const Finding& f : findings) {
    std::string text = "  \u2713 " + core::take_code_points(f.description, kShown);
    if (core::code_point_length(f.description) > kShown) text += "...";
    text += " (confidence: " + core::format_real(f.confidence) + ")";
    ctx.line(text);
  }
}

void save_pattern(const EngineContext& ctx, std::string_view pattern_type,
                  std::string_view description, double confidence, const core::Json& detail) {
  save_patterns(ctx,
                {Finding{std::string(pattern_type), std::string(description), confidence, detail}});
}

}  // namespace korvel::patterns
