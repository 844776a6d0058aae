#include "core/utf8.h"

namespace korvel::core {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Ranges whose upper and lower forms alternate (upper on the even or odd code point).
struct AlternatingRange {
  char32_t first;
  char32_t last;
  bool upper_even;
};
constexpr AlternatingRange kAlternating[] = {
    {0x0100, 0x012F, true}, {0x0132, 0x0137, true},  {0x0139, 0x0148, false},
    {0x014A, 0x0177, true}, {0x0179, 0x017E, false}, {0x01DE, 0x01EF, true},
    {0x01F8, 0x021F, true}, {0x0222, 0x0233, true},  {0x0460, 0x0481, true},
    {0x048A, 0x04BF, true}, {0x04C1, 0x04CE, false}, {0x04D0, 0x052F, true},
    {0x1E00, 0x1E95, true}, {0x1EA0, 0x1EFF, true},
};

// Ranges whose lower form lies at a fixed distance.
struct ShiftRange {
  char32_t first;
  char32_t last;
  char32_t shift;  // lower = upper + shift
};
constexpr ShiftRange kShifted[] = {
    {'A', 'Z', 32},       {0x00C0, 0x00D6, 32}, {0x00D8, 0x00DE, 32}, {0x0391, 0x03A1, 32},
    {0x03A3, 0x03AB, 32}, {0x0388, 0x038A, 37}, {0x0410, 0x042F, 32}, {0x0400, 0x040F, 80},
    {0x0531, 0x0556, 48}, {0xFF21, 0xFF3A, 32}, {0x0386, 0x0386, 38}, {0x038C, 0x038C, 64},
    {0x038E, 0x038F, 63},
};

char32_t lower_of(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
  for (const auto& r : kShifted) {
    if (cp >= r.first && cp <= r.last) return cp + r.shift;
  }
  for (const auto& r : kAlternating) {
    if (cp >= r.first && cp <= r.last) {
      const bool is_upper = ((cp % 2) == 0) == r.upper_even;
      return is_upper ? cp + 1 : cp;
    }
  }
  if (cp == 0x0178) return 0x00FF;
  return cp;
}

char32_t upper_of(char32_t cp) {
  if (cp < 0x80) return cp >= 'a' && cp <= 'z' ? cp - 32 : cp;
  for (const auto& r : kShifted) {
    if (cp >= r.first + r.shift && cp <= r.last + r.shift) return cp - r.shift;
  }
  for (const auto& r : kAlternating) {
    if (cp >= r.first && cp <= r.last) {
      const bool is_upper = ((cp % 2) == 0) == r.upper_even;
      return is_upper ? cp : cp - 1;
    }
  }
  switch (cp) {
    case 0x00FF:
      return 0x0178;
    case 0x00B5:
      return 0x039C;
    case 0x0131:
      return 'I';
    case 0x017F:
      return 'S';
    case 0x03C2:
      return 0x03A3;
    default:
      return cp;
  }
}

bool is_cased(char32_t cp) {
  return lower_of(cp) != cp || upper_of(cp) != cp || cp == 0x00DF || cp == 0x0138 || cp == 0x0149;
}

void append_upper(std::u32string& out, char32_t cp, bool title) {
  if (cp == 0x00DF) {  // sharp s has no single upper-case letter
    out += title ? U"Ss" : U"SS";
    return;
  }
  out += upper_of(cp);
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += b;
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07, min = 0x10000;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    int got = 1;
    while (got < len && i + got < s.size() &&
           (static_cast<unsigned char>(s[i + got]) & 0xC0) == 0x80) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + got]) & 0x3F);
      ++got;
    }
    if (got < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += kReplacement;
      i += got;
      continue;
    }
    out += cp;
    i += len;
  }
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) append_utf8(out, cp);
  return out;
}

size_t code_point_length(std::string_view text) { return decode_utf8(text).size(); }

std::string take_code_points(std::string_view text, size_t count) {
  std::u32string cps = decode_utf8(text);
  if (cps.size() > count) cps.resize(count);
  return encode_utf8(cps);
}

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : decode_utf8(text)) {
    if (cp == 0x0130) {  // dotted capital I lowers to i + combining dot
      out += "i\xCC\x87";
      continue;
    }
    append_utf8(out, lower_of(cp));
  }
  return out;
}

std::string to_upper(std::string_view text) {
  std::u32string out;
  for (char32_t cp : decode_utf8(text)) append_upper(out, cp, false);
  return encode_utf8(out);
}

std::string title_case(std::string_view text) {
  std::u32string out;
  bool previous_cased = false;
  for (char32_t cp : decode_utf8(text)) {
    if (previous_cased) {
      out += lower_of(cp);
    } else {
      append_upper(out, cp, true);
    }
    previous_cased = is_cased(cp);
  }
  return encode_utf8(out);
}

bool is_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

namespace {

// First code points of the decimal-digit runs, each ten long.
constexpr char32_t kDigitZeros[] = {
    0x30,    0x660,   0x6f0,   0x7c0,   0x966,   0x9e6,   0xa66,   0xae6,   0xb66,
    0xbe6,   0xc66,   0xce6,   0xd66,   0xde6,   0xe50,   0xed0,   0xf20,   0x1040,
    0x1090,  0x17e0,  0x1810,  0x1946,  0x19d0,  0x1a80,  0x1a90,  0x1b50,  0x1bb0,
    0x1c40,  0x1c50,  0xa620,  0xa8d0,  0xa900,  0xa9d0,  0xa9f0,  0xaa50,  0xabf0,
    0xff10,  0x104a0, 0x10d30, 0x11066, 0x110f0, 0x11136, 0x111d0, 0x112f0, 0x11450,
    0x114d0, 0x11650, 0x116c0, 0x11730, 0x118e0, 0x11950, 0x11c50, 0x11d50, 0x11da0,
    0x16a60, 0x16ac0, 0x16b50, 0x1e140, 0x1e2f0, 0x1e950, 0x1fbf0};

}  // namespace

bool is_digit(char32_t cp) {
  if (cp >= 0x1d7ce && cp <= 0x1d7ff) return true;  // mathematical digits, five sets
  for (char32_t zero : kDigitZeros) {
    if (cp >= zero && cp < zero + 10) return true;
  }
  return false;
}

std::string trim(std::string_view text) {
  const std::u32string cps = decode_utf8(text);
  size_t b = 0, e = cps.size();
  while (b < e && is_space(cps[b])) ++b;
  while (e > b && is_space(cps[e - 1])) --e;
  if (b == 0 && e == cps.size()) return std::string(text);
  return encode_utf8(std::u32string_view(cps).substr(b, e - b));
}

}  // namespace korvel::core
