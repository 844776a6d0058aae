#include "config/app_names.h"

#include "core/utf8.h"

namespace korvel::config {

const NameTable& shared_app_names() {
  static const NameTable table{
      {"excel.exe", "Microsoft Excel"},
      {"outlook.exe", "Microsoft Outlook"},
      {"powerpnt.exe", "Microsoft PowerPoint"},
      {"winword.exe", "Microsoft Word"},
      {"msaccess.exe", "Microsoft Access"},
      {"onenote.exe", "Microsoft OneNote"},
      {"teams", "Microsoft Teams"},
      {"ms-teams", "Microsoft Teams"},
      {"lync", "Microsoft Teams"},
      {"olk", "Outlook"},
      {"msedge", "Microsoft Edge"},
      {"chrome", "Google Chrome"},
      {"firefox", "Firefox"},
      {"brave", "Brave Browser"},
      {"opera", "Opera"},
      {"code", "VS Code"},
      {"pycharm64", "PyCharm"},
      {"idea64", "IntelliJ IDEA"},
      {"devenv", "Visual Studio"},
      {"windowsterminal", "Windows Terminal"},
      {"powershell", "PowerShell"},
      {"cmd", "Command Prompt"},
      {"python", "Python"},
      {"pythonw3.13", "Python"},
      {"pythonw", "Python"},
      {"node", "Node.js"},
      {"electron", "Korvel Dashboard"},
      {"db browser for sqlite", "DB Browser for SQLite"},
      {"slack", "Slack"},
      {"zoom", "Zoom"},
      {"discord", "Discord"},
      {"whatsapp", "WhatsApp"},
      {"whatsapp.root", "WhatsApp"},
      {"telegram", "Telegram"},
      {"refinitivworkspace", "Refinitiv Workspace"},
      {"bplus64", "Bloomberg Terminal"},
      {"bloomberg", "Bloomberg Terminal"},
      {"metatrader", "MetaTrader"},
      {"acrobat", "Adobe Acrobat"},
      {"photoshop", "Adobe Photoshop"},
      {"explorer", "File Explorer"},
      {"snippingtool", "Snipping Tool"},
      {"lockapp", "Lock Screen"},
      {"shellexperiencehost", "Windows Shell"},
      {"searchhost", "Windows Search"},
      {"applicationframehost", "Windows App Host"},
      {"msedgewebview2", "Edge WebView"},
      {"svchost", "Windows Service"},
      {"taskmgr", "Task Manager"},
      {"notepad", "Notepad"},
      {"mspaint", "Paint"},
      {"calc", "Calculator"},
  };
  return table;
}

const NameTable& business_app_names() {
  static const NameTable table{
      {"sap", "SAP GUI"},    {"saplogon", "SAP GUI"},      {"saplgpad", "SAP GUI"},
      {"sapgui", "SAP GUI"}, {"qbw32", "QuickBooks"},      {"qbw64", "QuickBooks"},
      {"qbw", "QuickBooks"}, {"quickbooks", "QuickBooks"}, {"xero", "Xero"},
  };
  return table;
}

const NameTable& engine_app_names() {
  static const NameTable table{
      {"excel.exe", "Microsoft Excel"},
      {"outlook.exe", "Microsoft Outlook"},
      {"powerpnt.exe", "Microsoft PowerPoint"},
      {"winword.exe", "Microsoft Word"},
      {"msaccess.exe", "Microsoft Access"},
      {"onenote.exe", "Microsoft OneNote"},
      {"teams", "Microsoft Teams"},
      {"ms-teams", "Microsoft Teams"},
      {"olk", "Microsoft Outlook"},
      {"msedge", "Microsoft Edge"},
      {"chrome", "Google Chrome"},
      {"firefox", "Firefox"},
      {"brave", "Brave Browser"},
      {"code", "VS Code"},
      {"pycharm64", "PyCharm"},
      {"windowsterminal", "Windows Terminal"},
      {"powershell", "PowerShell"},
      {"cmd", "Command Prompt"},
      {"python", "Python"},
      {"pythonw3.13", "Python"},
      {"pythonw", "Python"},
      {"node", "Node.js"},
      {"electron", "Korvel Dashboard"},
      {"db browser for sqlite", "DB Browser for SQLite"},
      {"slack", "Slack"},
      {"zoom", "Zoom"},
      {"discord", "Discord"},
      {"whatsapp", "WhatsApp"},
      {"whatsapp.root", "WhatsApp"},
      {"telegram", "Telegram"},
      {"refinitivworkspace", "Refinitiv Workspace"},
      {"bplus64", "Bloomberg Terminal"},
      {"bloomberg", "Bloomberg Terminal"},
      {"acrobat", "Adobe Acrobat"},
      {"photoshop", "Adobe Photoshop"},
      {"explorer", "File Explorer"},
      {"snippingtool", "Snipping Tool"},
      {"lockapp", "Lock Screen"},
      {"shellexperiencehost", "Windows Shell"},
      {"searchhost", "Windows Search"},
      {"applicationframehost", "Windows App Host"},
      {"msedgewebview2", "Edge WebView"},
      {"taskmgr", "Task Manager"},
      {"notepad", "Notepad"},
      {"calc", "Calculator"},
      {"claude", "Claude"},
  };
  return table;
}

// The engine's table but for the new Outlook client, which the report names as it shows itself.
const NameTable& dashboard_app_names() {
  static const NameTable table = [] {
    NameTable names = engine_app_names();
    names["olk"] = "Outlook";
    return names;
  }();
  return table;
}

const NoiseSet& engine_noise_apps() {
  static const NoiseSet set{
      "applicationframehost",
      "conhost",
      "csrss",
      "dwm",
      "edge webview",
      "tembrix dashboard",
      "inno_updater",
      "lock screen",
      "lockapp",
      "msedgewebview2",
      "msiexec",
      "runtimebroker",
      "searchhost",
      "shellexperiencehost",
      "startmenuexperiencehost",
      "svchost",
      "taskhostw",
      "textinputhost",
      "windows app host",
      "windows search",
      "windows shell",
      "wintrv",
  };
  return set;
}

const NoiseSet& dashboard_noise_apps() {
  static const NoiseSet set{
      "applicationframehost",
      "backgroundtaskhost",
      "conhost",
      "csrss",
      "ctfmon",
      "dashost",
      "dllhost",
      "dwm",
      "fontdrvhost",
      "inno_updater",
      "lockapp",
      "lsass",
      "msedgewebview2",
      "msiexec",
      "runtimebroker",
      "searchhost",
      "securityhealthservice",
      "securityhealthsystray",
      "services",
      "shellexperiencehost",
      "sihost",
      "smss",
      "spoolsv",
      "startmenuexperiencehost",
      "svchost",
      "textinputhost",
      "wininit",
      "winlogon",
      "wintrv",
  };
  return set;
}

const NoiseSet& sync_noise_apps() {
  static const NoiseSet set{
      "applicationframehost",
      "backgroundtaskhost",
      "conhost",
      "ctfmon",
      "dllhost",
      "dwm",
      "fontdrvhost",
      "inno_updater",
      "lockapp",
      "msedgewebview2",
      "msiexec",
      "runtimebroker",
      "searchhost",
      "securityhealthservice",
      "securityhealthsystray",
      "shellexperiencehost",
      "sihost",
      "startmenuexperiencehost",
      "svchost",
      "textinputhost",
      "wintrv",
  };
  return set;
}

std::string clean_app_name(const NameTable& table, std::string_view raw) {
  if (raw.empty()) return "Unknown";
  const std::string key = core::to_lower(core::trim(raw));
  if (auto it = table.find(key); it != table.end()) return it->second;
  if (key.size() > 4 && key.ends_with(".exe")) {
    if (auto it = table.find(std::string_view(key).substr(0, key.size() - 4)); it != table.end()) {
      return it->second;
    }
  }
  return std::string(raw);
}

std::string clean_app_name(std::string_view raw) { return clean_app_name(shared_app_names(), raw); }

bool is_noise(const NoiseSet& set, std::string_view name) {
  return set.contains(core::to_lower(name));
}

}  // namespace korvel::config
