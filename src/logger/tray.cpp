#include "logger/tray.h"

#include <optional>

namespace korvel::logger {
namespace {

std::optional<deepdive::StoppedModule> find_stopped(const deepdive::ModuleHealth& health,
                                                    std::string_view name) {
  for (auto& m : health.stopped()) {
    if (m.name == name) return m;
  }
  return std::nullopt;
}

}  // namespace

Tray::Tray(platform::Desktop& desktop, CaptureState& state, Log& log,
           deepdive::DeepDiveThreads& threads, core::StopEvent& deep_dive_stop,
           std::filesystem::path images_dir, RefreshMenuItem refresh,
           std::function<void()> what_is_recorded,
           std::shared_ptr<const deepdive::ModuleHealth> module_health)
    : desktop_(desktop),
      state_(state),
      log_(log),
      threads_(threads),
      deep_dive_stop_(deep_dive_stop),
      images_dir_(std::move(images_dir)),
      refresh_(std::move(refresh)),
      what_is_recorded_(std::move(what_is_recorded)),
      module_health_(std::move(module_health)) {}

Tray::~Tray() { icon_ = nullptr; }

std::string Tray::first_label() const {
  return state_.is_logging.load() ? "Pause logging" : "Resume logging";
}

std::string Tray::stopped_label(const deepdive::StoppedModule& module) const {
  return deepdive::module_application(module.name) + " capture stopped — restarts at " +
         deepdive::restart_time(module, desktop_.clock());
}

platform::TrayLayout Tray::layout() {
  platform::TrayLayout layout;
  layout.name = "Korvel";
  layout.image = icon_image(IconState::active, images_dir_, log_);
  layout.title = TITLE_ACTIVE;
  layout.menu.push_back({[this] { return first_label(); }, {}, [this] { toggle_logging(); }});
  auto visible = refresh_.visible;
  auto action = refresh_.action;
  layout.menu.push_back({[] { return std::string("Refresh session…"); },
                         [visible] {
                           if (!visible) return false;
                           try {
                             return visible();
                           } catch (...) {
                             return false;
                           }
                         },
                         [action] {
                           if (action) action();
                         }});
  if (auto health = module_health_) {
    // Informational: an item without an action is shown greyed.
    for (std::string_view name : deepdive::MODULE_START_ORDER) {
      layout.menu.push_back({[this, health, name] {
                               const auto stopped = find_stopped(*health, name);
                               return stopped ? stopped_label(*stopped) : std::string();
                             },
                             [health, name] { return find_stopped(*health, name).has_value(); },
                             {}});
    }
  }
  if (what_is_recorded_) {
    layout.menu.push_back(
        {[] { return std::string(LABEL_WHAT_IS_RECORDED); }, {}, what_is_recorded_});
  }
  layout.menu.push_back({[] { return std::string("Quit Korvel"); }, {}, [this] { quit(); }});
  return layout;
}

void Tray::create() {
  owned_ = desktop_.create_tray(layout());
  icon_ = owned_.get();
}

void Tray::run() {
  if (!owned_) create();
  owned_->run();
}

void Tray::toggle_logging() {
  const bool now_logging = !state_.is_logging.load();
  state_.is_logging = now_logging;
  set_state(now_logging ? IconState::active : IconState::paused);
  set_title(now_logging ? TITLE_RESUMED : TITLE_PAUSED);
  log_.info(std::string("Logging ") + (now_logging ? "resumed" : "paused") + " by user.");
}

void Tray::quit() {
  deep_dive_stop_.set();
  threads_.join_in_order(desktop_.clock(), deepdive::QUIT_WAIT_PER_THREAD);
  log_.info("Korvel stopped by user via tray.");
  if (auto* icon = icon_.load()) icon->stop();
}

void Tray::set_state(IconState state) {
  if (auto* icon = icon_.load()) icon->set_image(icon_image(state, images_dir_, log_));
}

void Tray::set_title(const std::string& title) {
  if (auto* icon = icon_.load()) icon->set_title(title);
}

void Tray::update_menu() {
  if (auto* icon = icon_.load()) icon->update_menu();
}

void Tray::notify(const std::string& title, const std::string& message) {
  if (auto* icon = icon_.load()) icon->notify(title, message);
}

}  // namespace korvel::logger
