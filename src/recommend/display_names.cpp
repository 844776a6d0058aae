#include "recommend/display_names.h"

#include "config/app_names.h"
#include "core/utf8.h"

namespace korvel::recommend {
namespace {

// Names the engine's table leaves as process names, and the names the deep-dive tables
// give the business applications.
const config::NameTable& own_names() {
  static const config::NameTable table = [] {
    config::NameTable t = config::business_app_names();
    t.emplace("calculatorapp", "Calculator");
    t.emplace("olk", "Microsoft Outlook");
    return t;
  }();
  return table;
}

}  // namespace

std::string display_name(std::string_view app) {
  std::string key = core::to_lower(core::trim(app));
  if (key.ends_with(".exe")) key.erase(key.size() - 4);
  if (auto it = own_names().find(key); it != own_names().end()) return it->second;
  return config::clean_app_name(config::engine_app_names(), app);
}

bool is_chat_app(std::string_view display) {
  for (std::string_view chat : {"Microsoft Teams", "Slack", "Zoom", "Skype", "Webex"})
    if (display == chat) return true;
  return false;
}

bool is_browser(std::string_view display) {
  for (std::string_view browser :
       {"Google Chrome", "Microsoft Edge", "Mozilla Firefox", "Firefox", "Brave", "Opera"})
    if (display == browser) return true;
  return false;
}

std::string_view web_product_of(std::string_view title) {
  // The marks the web ledgers put in their page titles.
  if (title.find(" | Xero") != std::string_view::npos ||
      title.find(" - Xero") != std::string_view::npos)
    return WEB_PRODUCTS[0];
  if (title.find("QuickBooks") != std::string_view::npos) return WEB_PRODUCTS[1];
  return {};
}

std::string_view web_product_named(std::string_view app) {
  const std::string name = display_name(app);
  for (std::string_view product : WEB_PRODUCTS)
    if (name == product) return product;
  return {};
}

}  // namespace korvel::recommend
