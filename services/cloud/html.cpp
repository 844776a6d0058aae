#include "services/cloud/html.h"

#include "core/html_escape.h"
#include "core/utf8.h"

namespace korvel::cloud {

std::string html_page(std::string_view title, std::string_view body_html) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
      core::html_escape(title, core::HtmlContext::kAttribute) +
      "</title><style>"
      "body{font-family:Segoe UI,Arial,sans-serif;margin:2em;color:#0B1929}"
      "table{border-collapse:collapse;margin:.5em 0 1.5em}"
      "th,td{border:1px solid #d0d7de;padding:.3em .6em;text-align:left;vertical-align:top}"
      "th{background:#f3f6f9}.ok{color:#00735F}.bad{color:#b3261e}.muted{color:#3d4f66}"
      "</style></head><body><h1>" +
      core::html_escape(title, core::HtmlContext::kAttribute) + "</h1>\n";
  out += body_html;
  out += "\n</body></html>\n";
  return out;
}

bool is_web_link(std::string_view url) {
  const std::string lower = core::to_lower(url);
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace korvel::cloud
