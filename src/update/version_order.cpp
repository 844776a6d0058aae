#include "update/version_order.h"

#include "core/utf8.h"

namespace korvel::update {
namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  size_t pos = 0;

  bool at_end() const { return pos >= s_.size(); }
  bool peek_digit() const { return !at_end() && s_[pos] >= '0' && s_[pos] <= '9'; }
  bool accept(char c) {
    if (!at_end() && s_[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool accept_separator() { return accept('.') || accept('-') || accept('_'); }
  bool accept_word(std::string_view w) {
    if (s_.substr(pos, w.size()) == w) {
      pos += w.size();
      return true;
    }
    return false;
  }
  std::optional<std::uint64_t> number() {
    if (!peek_digit()) return std::nullopt;
    std::uint64_t v = 0;
    while (peek_digit()) {
      const std::uint64_t digit = static_cast<std::uint64_t>(s_[pos] - '0');
      if (v > (UINT64_MAX - digit) / 10) return std::nullopt;  // absurdly long: not a version
      v = v * 10 + digit;
      ++pos;
    }
    return v;
  }
  bool alnum() const {
    return !at_end() && ((s_[pos] >= '0' && s_[pos] <= '9') || (s_[pos] >= 'a' && s_[pos] <= 'z'));
  }
  std::string_view rest() const { return s_.substr(pos); }
  char current() const { return s_[pos]; }

 private:
  std::string_view s_;
};

// After a label: an optional separator and number; a separator with no number is left for
// the next part to take.
std::uint64_t label_number(Scanner& sc) {
  const size_t before = sc.pos;
  sc.accept_separator();
  if (auto n = sc.number()) return *n;
  sc.pos = before;
  return 0;
}

std::optional<int> pre_label(Scanner& sc) {
  // Longer spellings first, as "alpha" also starts with "a".
  static const std::pair<std::string_view, int> kLabels[] = {
      {"alpha", 0},   {"a", 0},   {"beta", 1}, {"b", 1},
      {"preview", 2}, {"pre", 2}, {"c", 2},    {"rc", 2}};
  for (const auto& [word, rank] : kLabels) {
    if (sc.accept_word(word)) return rank;
  }
  return std::nullopt;
}

int compare_numbers(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

bool is_numeric(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

int compare_local_part(const std::string& a, const std::string& b) {
  const bool an = is_numeric(a), bn = is_numeric(b);
  if (an && bn) {
    // Compare by value without overflow: strip leading zeros, then length, then text.
    auto strip = [](const std::string& s) {
      const size_t nz = s.find_first_not_of('0');
      return nz == std::string::npos ? std::string("0") : s.substr(nz);
    };
    const std::string x = strip(a), y = strip(b);
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
  }
  if (an != bn) return an ? 1 : -1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  const std::string lowered = core::to_lower(core::trim(text));
  Scanner sc(lowered);
  Version v;
  sc.accept('v');
  {
    const size_t start = sc.pos;
    auto n = sc.number();
    if (n && sc.accept('!')) {
      v.epoch = *n;
    } else {
      sc.pos = start;
    }
  }
  auto first = sc.number();
  if (!first) return std::nullopt;
  v.release.push_back(*first);
  while (true) {
    const size_t before = sc.pos;
    if (sc.accept('.')) {
      if (auto n = sc.number()) {
        v.release.push_back(*n);
        continue;
      }
    }
    sc.pos = before;
    break;
  }
  {
    const size_t before = sc.pos;
    sc.accept_separator();
    if (auto rank = pre_label(sc)) {
      v.pre = std::make_pair(*rank, label_number(sc));
    } else {
      sc.pos = before;
    }
  }
  {
    const size_t before = sc.pos;
    bool matched = false;
    if (sc.accept('-')) {
      if (auto n = sc.number()) {
        v.post = *n;
        matched = true;
      }
    }
    if (!matched) {
      sc.pos = before;
      sc.accept_separator();
      if (sc.accept_word("post") || sc.accept_word("rev") || sc.accept_word("r")) {
        v.post = label_number(sc);
      } else {
        sc.pos = before;
      }
    }
  }
  {
    const size_t before = sc.pos;
    sc.accept_separator();
    if (sc.accept_word("dev")) {
      v.dev = label_number(sc);
    } else {
      sc.pos = before;
    }
  }
  if (sc.accept('+')) {
    std::string part;
    while (true) {
      if (!sc.alnum()) return std::nullopt;
      part.clear();
      while (sc.alnum()) {
        part += sc.current();
        ++sc.pos;
      }
      v.local.push_back(part);
      if (sc.at_end()) break;
      if (!sc.accept_separator()) return std::nullopt;
    }
  }
  if (!sc.at_end()) return std::nullopt;
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  if (int c = compare_numbers(a.epoch, b.epoch)) return c;
  const size_t n = std::max(a.release.size(), b.release.size());
  for (size_t i = 0; i < n; ++i) {
    const std::uint64_t x = i < a.release.size() ? a.release[i] : 0;
    const std::uint64_t y = i < b.release.size() ? b.release[i] : 0;
    if (int c = compare_numbers(x, y)) return c;
  }
  // Pre-release slot: a bare dev release sorts before any pre-release; no pre-release sorts
  // after all of them.
  auto pre_rank = [](const Version& v) -> std::pair<int, std::uint64_t> {
    if (!v.pre && !v.post && v.dev) return {-1, 0};
    if (!v.pre) return {3, 0};
    return *v.pre;
  };
  const auto pa = pre_rank(a), pb = pre_rank(b);
  if (pa.first != pb.first) return pa.first < pb.first ? -1 : 1;
  if (int c = compare_numbers(pa.second, pb.second)) return c;
  if (a.post.has_value() != b.post.has_value()) return a.post ? 1 : -1;
  if (a.post) {
    if (int c = compare_numbers(*a.post, *b.post)) return c;
  }
  if (a.dev.has_value() != b.dev.has_value()) return a.dev ? -1 : 1;
  if (a.dev) {
    if (int c = compare_numbers(*a.dev, *b.dev)) return c;
  }
  const size_t m = std::max(a.local.size(), b.local.size());
  for (size_t i = 0; i < m; ++i) {
    if (i >= a.local.size()) return -1;
    if (i >= b.local.size()) return 1;
    if (int c = compare_local_part(a.local[i], b.local[i])) return c;
  }
  return 0;
}

bool is_newer_version(std::string_view installed, std::string_view candidate) {
  if (core::trim(installed).empty() || core::trim(candidate).empty()) return false;
  auto a = parse_version(installed);
  auto b = parse_version(candidate);
  if (!a || !b) return false;
  return compare_versions(*b, *a) > 0;
}

}  // namespace korvel::update
