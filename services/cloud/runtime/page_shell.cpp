#include "services/cloud/runtime/page_shell.h"

#include "core/html_escape.h"
#include "core/utf8.h"

namespace korvel::cloud::runtime {

namespace {

// The client report's visual language: its ink, canvas, accent and gold, white cards with a
// soft shadow, pill badges, serif headings over a system sans.
constexpr const char* kStyleSheet =
    ":root{--ink:#13233f;--text:#1b2230;--muted:#566074;--line:#e2e5eb;--paper:#fff;"
    "--canvas:#f4f5f7;--accent:#0f7a83;--accent-soft:#e3f3f4;--gold:#e0a526;--bad:#952238;"
    "--bad-bg:#fdebef;--warn:#7a4b00;--warn-bg:#fff3dc;"
    "--sans:\"Segoe UI\",system-ui,-apple-system,\"Helvetica Neue\",\"Liberation Sans\",Arial,"
    "sans-serif;--serif:Charter,\"Bitstream Charter\",\"Sitka Text\",Cambria,Georgia,"
    "\"DejaVu Serif\",serif;--shadow:0 1px 2px rgba(19,35,63,.06),0 6px 20px rgba(19,35,63,.06)}"
    "*{box-sizing:border-box}"
    "body{font:15px/1.55 var(--sans);margin:0 auto;padding:0 2em 2em;color:var(--text);"
    "background:var(--canvas);max-width:1240px}"
    "h1{font:600 1.9em/1.15 var(--serif);color:var(--ink);margin:.9em 0 .3em;"
    "letter-spacing:-.01em}"
    "h2{font:600 1.35em/1.2 var(--serif);color:var(--ink);margin:1.6em 0 .5em;"
    "border-top:1px solid var(--line);padding-top:.9em}"
    "h3{font-size:1.02em;color:var(--ink);margin:1em 0 .3em}"
    "a{color:var(--accent)}"
    ".bar{display:flex;flex-wrap:wrap;align-items:center;gap:.6em 1.4em;margin:0 -2em;"
    "padding:.8em 2em;background:linear-gradient(160deg,#13233f 0%,#0d1a30 100%);color:#fff;"
    "border-bottom:4px solid var(--gold)}"
    ".bar a{color:#fff;font-weight:600;text-decoration:none}"
    ".bar .brand{font-weight:700;letter-spacing:.04em;padding-right:1em;"
    "border-right:1px solid rgba(255,255,255,.3)}"
    ".bar .who{margin-left:auto;color:rgba(255,255,255,.85)}"
    ".bar form{margin:0}"
    "button{font:inherit;font-weight:600;cursor:pointer;border-radius:999px;padding:.4em 1.1em;"
    "border:1px solid var(--accent);background:var(--accent);color:#fff}"
    ".bar button{background:transparent;border-color:rgba(255,255,255,.5)}"
    ".badge{display:inline-block;padding:.1em .65em;border-radius:999px;font-size:.78em;"
    "font-weight:700;letter-spacing:.03em;background:var(--accent-soft);color:var(--accent)}"
    ".badge.bad{background:var(--bad-bg);color:var(--bad)}"
    // The report's pattern badges.
    ".b-ctx{background:#eef0ff;color:#343a9e}.b-seq{background:#e4f5f2;color:#0c5f57}"
    ".b-hab{background:#fff3dc;color:#7a4b00}.b-sft{background:#fdebef;color:#952238}"
    ".bar .badge{background:rgba(224,165,38,.2);color:#f3d27d}"
    ".card{background:var(--paper);border:1px solid var(--line);border-radius:14px;"
    "box-shadow:var(--shadow);padding:1.2em 1.4em;margin:.8em 0}"
    "form.sign-in{max-width:26em;display:flex;flex-direction:column;gap:.9em}"
    "label{display:flex;flex-direction:column;gap:.25em;font-weight:600;color:var(--ink)}"
    "input,select{font:inherit;padding:.5em .7em;border:1px solid #cfd4dc;border-radius:8px}"
    "form.filters{display:flex;flex-wrap:wrap;gap:.8em;align-items:flex-end}"
    "form.filters a{align-self:center}select{background:#fff;color:var(--text)}"
    ".notice{margin:0;padding:.6em .8em;border-radius:8px;background:var(--accent-soft)}"
    ".notice.bad{background:var(--bad-bg);color:var(--bad);border-left:4px solid var(--bad)}"
    // Wide tables scroll sideways instead of squeezing their columns on a narrow screen.
    "table{border-collapse:collapse;margin:.4em 0 1em;display:block;overflow-x:auto;"
    "max-width:100%;background:var(--paper);border:1px solid var(--line);border-radius:10px}"
    "th,td{border-bottom:1px solid var(--line);padding:.4em .7em;text-align:left;"
    "vertical-align:top;overflow-wrap:break-word}"
    "th{background:#f8f9fb;color:var(--muted);font-size:.85em;text-transform:uppercase;"
    "letter-spacing:.04em;white-space:nowrap}"
    ".ok{color:#0c5f57}.bad{color:var(--bad);font-weight:600}.muted{color:var(--muted)}"
    ".warnings{list-style:none;padding:0;margin:.4em 0}"
    ".warning{background:var(--warn-bg);color:var(--warn);border-left:5px solid #c98a12;"
    "border-radius:8px;padding:.55em .8em;margin:.35em 0;font-weight:600}"
    ".warning.rejected{background:var(--bad-bg);color:var(--bad);border-left-color:#cf3f5b}"
    ".charts{display:flex;flex-wrap:wrap;gap:1em}"
    ".charts figure{margin:0;background:var(--paper);border:1px solid var(--line);"
    "border-radius:14px;box-shadow:var(--shadow);padding:.8em;max-width:100%}"
    ".charts figcaption{font-size:.9em;color:var(--muted);margin-bottom:.2em}"
    "svg.chart{max-width:100%;height:auto}"
    ".rows td{max-width:28em;font-size:.92em}"
    ".pager{margin:.4em 0}"
    // Administration and the account page: forms in a row, one-button forms inline.
    "form.row{display:flex;flex-wrap:wrap;gap:.8em;align-items:flex-end;margin:.4em 0 .8em}"
    "form.inline{display:inline-flex;gap:.4em;align-items:center;margin:.15em 0}"
    "label.check{flex-direction:row;align-items:center;font-weight:400}"
    "ul.plain{list-style:none;padding:0;margin:0}"
    "code.key{font-size:1.05em;background:#f3f4f7;padding:.15em .4em;border-radius:6px;"
    "overflow-wrap:anywhere}"
    "svg.qr{display:block;margin:.6em 0;border:1px solid var(--line);border-radius:8px}"
    "button.danger{background:var(--bad);border-color:var(--bad)}"
    ".danger-zone{margin-top:2.5em}.danger-zone h2{color:var(--bad)}"
    ".danger-zone .card{border:2px solid var(--bad)}"
    // The client page: the report's counters, facts, recommendation cards and questions.
    ".counters{display:grid;grid-template-columns:repeat(auto-fit,minmax(8.5rem,1fr));gap:.8em;"
    "margin:1em 0}"
    ".counter{display:flex;flex-direction:column;gap:.3em;position:relative;overflow:hidden;"
    "margin:0;padding:1.1em 1.2em 1em}"
    ".counter::before{content:\"\";position:absolute;left:0;top:0;bottom:0;width:4px;"
    "background:var(--accent)}"
    ".counter:nth-child(2n)::before{background:var(--gold)}"
    ".counter-value{font:600 1.45em/1.15 var(--serif);color:var(--ink)}"
    ".counter-label{color:var(--muted);font-size:.88em}"
    "dl.facts{display:grid;grid-template-columns:repeat(auto-fit,minmax(13rem,1fr));"
    "gap:.8em 1.6em;margin:0}"
    "dl.facts dt,.rec-facts dt{color:var(--muted);font-size:.75em;letter-spacing:.04em;"
    "text-transform:uppercase}"
    "dl.facts dd,.rec-facts dd{margin:0;font-weight:600;color:var(--ink)}"
    ".rec-list,.qa-list{display:grid;gap:1em}"
    ".rec h3{font:600 1.2em/1.3 var(--serif);margin:0}"
    ".rec-tags{margin:.3em 0 .5em}.rec p{max-width:75ch;margin:.4em 0}"
    ".rec-facts{display:flex;flex-wrap:wrap;gap:.4em 2em;margin:.8em 0 0;padding-top:.8em;"
    "border-top:1px solid var(--line)}"
    ".rec-facts div{display:flex;flex-direction:column}"
    ".qa{margin:0}.qa p{margin:.2em 0}.qa .q{font-weight:600;color:var(--ink)}"
    "details{margin:.3em 0 1em}"
    "summary{cursor:pointer;color:var(--accent);font-weight:600;margin:.3em 0}"
    ".evidence{margin:.8em 0 0}.evidence ul{margin:.2em 0 .6em}"
    ".page-links{margin:.2em 0}.export{margin:.2em 0}"
    "@media (max-width:600px){body{padding:0 .6em 1em}.bar{margin:0 -.6em;padding:.7em .6em}}"
    // Printing gives the report's paper: no navigation, forms or links to follow, every
    // folded section open.
    "@media print{@page{size:A4;margin:14mm 14mm 16mm}"
    ":root{--shadow:none}body{background:#fff;max-width:none;padding:0;font-size:10.5pt}"
    ".bar,form,.page-links,.export,.pager,.screen-only,.danger-zone,summary{display:none}"
    "details::details-content{display:contents;content-visibility:visible}"
    ".card,.charts figure,table{box-shadow:none;border-color:#cfd4dc}"
    "table{display:table;overflow:visible}"
    ".counter,.rec,.qa,figure,tr{break-inside:avoid}h2,h3{break-after:avoid}"
    ".counters{grid-template-columns:repeat(4,1fr);gap:.6em}"
    ".counter::before,.badge,.warning{-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    "a{color:inherit;text-decoration:none}}";

}  // namespace

std::string esc(std::string_view text) {
  return core::html_escape(text, core::HtmlContext::kAttribute);
}

std::string html_page(std::string_view title, std::string_view body_html) {
  return html_page(title, body_html, "");
}

std::string html_page(std::string_view title, std::string_view body_html,
                      std::string_view bar_html) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
      esc(title) + "</title><style>" + kStyleSheet + "</style></head><body>" +
      std::string(bar_html) + "<h1>" + esc(title) + "</h1>\n";
  out += body_html;
  out += "\n</body></html>\n";
  return out;
}

bool is_web_link(std::string_view url) {
  const std::string lower = core::to_lower(url);
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace korvel::cloud::runtime
