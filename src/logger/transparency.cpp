#include "logger/transparency.h"

#include <memory>

#include <thread>

#include "core/json_text.h"
#include "core/text_file.h"
#include "core/thread_annotations.h"
#include "core/timestamp.h"
#include "platform/thread_name.h"

namespace korvel::logger {
namespace {

bool notice_recorded(const std::filesystem::path& file) {
  const auto bytes = core::read_file(file);
  if (!bytes) return false;
  // A damaged record errs on the side of telling the person again.
  const auto parsed = core::parse_json(*bytes);
  return parsed && parsed->is_object() && parsed->contains("shown_at");
}

}  // namespace

std::vector<transparency::StoppedCapture> stopped_captures(const deepdive::ModuleHealth& health,
                                                           const core::Clock& clock) {
  std::vector<transparency::StoppedCapture> out;
  for (const auto& m : health.stopped()) {
    out.push_back({m.name, deepdive::module_application(m.name), deepdive::restart_time(m, clock)});
  }
  return out;
}

bool show_first_run_notice(Tray& tray, const std::filesystem::path& home, const core::Clock& clock,
                           Log& log) {
  const auto file = home / NOTICE_STATE_FILE;
  try {
    if (notice_recorded(file)) return false;
    tray.notify(NOTICE_TITLE, NOTICE_MESSAGE);
  } catch (const std::exception& e) {
    log.error("Could not show the first-run notice", e);
    return false;
  }
  const std::string when = core::local_timestamp(clock);
  log.info("First-run notice shown: \"" + std::string(NOTICE_TITLE) + "\".");
  try {
    core::Json record = core::Json::object();
    record["shown_at"] = when;
    record["title"] = NOTICE_TITLE;
    record["message"] = NOTICE_MESSAGE;
    std::filesystem::create_directories(home);
    core::write_file_atomic(file, core::dumps_indented(record, 2));
  } catch (const std::exception& e) {
    log.warning(std::string("Could not record the first-run notice; it shows again at the next "
                            "start: ") +
                e.what());
  }
  return true;
}

void show_what_is_recorded(platform::Desktop& desktop, Log& log,
                           const transparency::PageSources& sources) {
  std::filesystem::path page;
  try {
    page = transparency::write_page(sources, desktop.clock());
  } catch (const std::exception& e) {
    log.error("Could not write the What is recorded page", e);
    return;
  }
  log.info("What is recorded page written: " + core::path_to_utf8(page));
  try {
    desktop.open_page(page);
  } catch (const std::exception& e) {
    log.error("Could not open the What is recorded page", e);
  }
}

void use_transparency(LoggerOptions& options, platform::Desktop& desktop, Log& log,
                      TransparencySetup setup) {
  options.first_run_notice = [home = setup.home, &log](LoggerRuntime& runtime) {
    show_first_run_notice(runtime.tray(), home, runtime.desktop().clock(), log);
  };
  // One page at a time: a second choice while one is being built waits for it.
  auto busy = std::make_shared<core::Mutex>();
  options.what_is_recorded = [&desktop, &log, busy, sources = setup.sources, spawn = setup.spawn,
                              health = options.module_health] {
    auto body = [&desktop, &log, busy, sources, health] {
      core::MutexLock lock(*busy);
      try {
        transparency::PageSources page = sources();
        if (health) page.stopped_captures = stopped_captures(*health, desktop.clock());
        show_what_is_recorded(desktop, log, page);
      } catch (const std::exception& e) {
        log.error("Could not show what is recorded", e);
      }
    };
    if (spawn) {
      spawn("what-is-recorded", std::move(body));
      return;
    }
    std::thread([body = std::move(body)] {
      platform::set_current_thread_name("what-is-recorded");
      body();
    }).detach();
  };
}

}  // namespace korvel::logger
