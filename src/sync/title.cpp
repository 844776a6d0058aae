#include "sync/title.h"

#include <algorithm>
#include <numeric>
#include <set>

#include "core/utf8.h"

namespace korvel::sync {
namespace {

constexpr size_t kMaxTitle = 100;
constexpr size_t kMinCutTitle = 40;

bool trailing_junk(char32_t c) {
  return c == U' ' || c == U',' || c == U';' || c == U':' || c == U'-' || c == U'\u2014';
}

}  // namespace

std::string derive_title(std::string_view pattern_description, std::string_view recommendation,
                         std::int64_t local_rowid) {
  const std::string_view raw = !pattern_description.empty() ? pattern_description : recommendation;
  const std::string source = core::trim(raw);
  if (source.empty()) return "rec-" + std::to_string(local_rowid);

  size_t cut = std::string::npos;
  for (std::string_view sep : {" \u2014 ", " (", ". "}) {
    cut = std::min(cut, source.find(sep));
  }
  std::string snippet = core::trim(std::string_view(source).substr(0, cut));
  if (snippet.empty()) snippet = source;

  std::u32string chars = core::decode_utf8(snippet);
  if (chars.size() <= kMaxTitle) return snippet;

  const std::u32string first = chars.substr(0, kMaxTitle);
  std::u32string shortened = first;
  if (const size_t space = shortened.rfind(U' '); space != std::u32string::npos) {
    shortened.resize(space);
  }
  while (!shortened.empty() && trailing_junk(shortened.back())) shortened.pop_back();
  return core::encode_utf8(shortened.size() >= kMinCutTitle ? shortened : first);
}

std::vector<std::string> distinct_titles(const std::vector<std::string>& titles,
                                         const std::vector<std::int64_t>& local_rowids) {
  std::vector<size_t> order(titles.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return local_rowids[a] < local_rowids[b]; });
  // A numbered title must not take one that another row has as its own.
  std::set<std::string> taken(titles.begin(), titles.end());
  std::set<std::string> given;
  std::vector<std::string> out(titles.size());
  for (size_t i : order) {
    std::string title = titles[i];
    if (given.count(title)) {
      const std::u32string base = core::decode_utf8(titles[i]);
      for (int n = 2;; ++n) {
        const std::u32string suffix = core::decode_utf8(" #" + std::to_string(n));
        std::u32string cut = base.substr(0, kMaxTitle - std::min(kMaxTitle, suffix.size()));
        while (!cut.empty() && cut.back() == U' ') cut.pop_back();
        title = core::encode_utf8(cut + suffix);
        if (!taken.count(title) && !given.count(title)) break;
      }
    }
    given.insert(title);
    out[i] = std::move(title);
  }
  return out;
}

}  // namespace korvel::sync
