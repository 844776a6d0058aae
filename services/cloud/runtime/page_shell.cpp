#include "services/cloud/runtime/page_shell.h"

#include "core/html_escape.h"
#include "core/utf8.h"

namespace korvel::cloud::runtime {

namespace {

constexpr const char* kStyleSheet =
    "body{font-family:Segoe UI,Arial,sans-serif;margin:1.5em 2em;color:#0B1929;"
    "max-width:1200px}"
    "h1{font-size:1.6em;margin:.2em 0}h2{font-size:1.25em;margin:1.6em 0 .4em;"
    "border-top:2px solid #d0d7de;padding-top:.8em}h3{font-size:1.02em;margin:1em 0 .3em}"
    "a{color:#0b5cad}"
    // Wide tables scroll sideways instead of squeezing their columns on a narrow screen.
    "table{border-collapse:collapse;margin:.4em 0 1em;display:block;overflow-x:auto;"
    "max-width:100%}"
    "th,td{border:1px solid #d0d7de;padding:.25em .55em;text-align:left;vertical-align:top;"
    "overflow-wrap:break-word}"
    "th{background:#f3f6f9;white-space:nowrap}.ok{color:#00735F}.bad{color:#b3261e}.muted{color:#"
    "3d4f66}"
    ".warnings{list-style:none;padding:0;margin:.4em 0}"
    ".warning{background:#fff4e5;border-left:4px solid #c2410c;padding:.35em .6em;"
    "margin:.25em 0}"
    ".warning.rejected{background:#fdecea;border-left-color:#b3261e}"
    ".charts{display:flex;flex-wrap:wrap;gap:1em}"
    ".charts figure{margin:0;border:1px solid #d0d7de;padding:.4em;max-width:100%}"
    ".charts figcaption{font-size:.9em;color:#3d4f66;margin-bottom:.2em}"
    "svg.chart{max-width:100%;height:auto}"
    ".rows td{max-width:28em;font-size:.92em}"
    ".pager{margin:.4em 0}"
    "@media (max-width:600px){body{margin:1em .6em}}";

}  // namespace

std::string esc(std::string_view text) {
  return core::html_escape(text, core::HtmlContext::kAttribute);
}

std::string html_page(std::string_view title, std::string_view body_html) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
      esc(title) + "</title><style>" + kStyleSheet + "</style></head><body><h1>" + esc(title) +
      "</h1>\n";
  out += body_html;
  out += "\n</body></html>\n";
  return out;
}

bool is_web_link(std::string_view url) {
  const std::string lower = core::to_lower(url);
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace korvel::cloud::runtime
