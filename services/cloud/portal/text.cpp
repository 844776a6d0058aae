#include "services/cloud/portal/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace korvel::cloud::portal {

namespace {

constexpr double kDay = 86400.0;

double local_seconds(const core::Clock& clock, double epoch) {
  // to_local drops nothing but the fraction below a microsecond.
  return core::naive_seconds(clock.to_local(epoch));
}

bool is_weekday(std::int64_t day_number) {
  // 1970-01-01 was a Thursday; 0 here is Monday.
  const std::int64_t weekday = ((day_number % 7) + 7 + 3) % 7;
  return weekday < 5;
}

std::string count_text(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string relative_time(double now, double then) {
  const double age = now - then;
  if (age < -60.0) return "in the future";
  if (age < 60.0) return "just now";
  if (age < 3600.0) return std::to_string(static_cast<long long>(age / 60.0)) + " min ago";
  if (age < 48 * 3600.0) return std::to_string(static_cast<long long>(age / 3600.0)) + " h ago";
  return std::to_string(static_cast<long long>(age / kDay)) + " days ago";
}

std::string local_time_text(const core::Clock& clock, double epoch) {
  const core::CivilTime t = clock.to_local(epoch);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute);
  return text;
}

std::string closed_text(const core::Clock& clock, const storage::Closure& closure) {
  const auto on = [&](const std::string& stored) {
    const auto epoch = stored_epoch(stored);
    return epoch ? local_time_text(clock, *epoch) : stored;
  };
  return "Engagement closed on " + on(closure.closed_at) +
         ": its pushes are refused. All its data will be deleted on " + on(closure.delete_after) +
         ".";
}

std::string zone_label(const core::Clock& clock, double now) {
  const long long offset =
      std::llround((local_seconds(clock, now) - std::floor(now)) / 60.0);  // minutes
  if (offset == 0) return "UTC";
  const long long a = offset < 0 ? -offset : offset;
  char text[48];
  std::snprintf(text, sizeof text, "UTC%c%02lld:%02lld", offset < 0 ? '-' : '+', a / 60, a % 60);
  return text;
}

double working_seconds_between(const core::Clock& clock, double from, double to) {
  if (to <= from) return 0.0;
  const double a = local_seconds(clock, from);
  const double b = local_seconds(clock, to);
  if (b <= a) return 0.0;
  const auto first = static_cast<std::int64_t>(std::floor(a / kDay));
  // Ten years are plenty for any warning; a wild stored date costs no more than that.
  const auto last = std::min(static_cast<std::int64_t>(std::floor(b / kDay)), first + 3660);
  double total = 0.0;
  for (std::int64_t day = first; day <= last; ++day) {
    if (!is_weekday(day)) continue;
    const double start = std::max(a, static_cast<double>(day) * kDay);
    const double end = std::min(b, static_cast<double>(day + 1) * kDay);
    if (end > start) total += end - start;
  }
  return total;
}

std::vector<MachineWarning> machine_warnings(const core::Clock& clock, double now,
                                             const ClientPortal& client,
                                             const PortalMachine& machine) {
  std::vector<MachineWarning> out;
  const bool rejected = machine.refused > 0 && machine.last_refused &&
                        (!machine.last_push || *machine.last_refused > *machine.last_push);
  if (rejected) {
    std::string text = "Pushes rejected: " + count_text(machine.refused, "refusal", "refusals") +
                       ", the last " + relative_time(now, *machine.last_refused) + " (" +
                       local_time_text(clock, *machine.last_refused) + ")";
    switch (machine.state) {
      case MachineState::revoked:
        text += "; access revoked by the consultant";
        break;
      case MachineState::lapsed:
        text += std::string("; its session lapsed, refresh link: ") +
                refresh_link_text(machine.refresh);
        break;
      case MachineState::unknown:
        text += "; this machine is not registered for the client";
        break;
      case MachineState::admitted:
        break;
    }
    out.push_back({WarningKind::rejected, text + "."});
  }

  if (machine.state == MachineState::unknown) return out;  // never admitted: nothing expected
  std::optional<double> since = machine.last_push;
  if (!since) since = stored_epoch(machine.added_at);
  if (!since) return out;
  const double working = working_seconds_between(clock, *since, now);
  if (working <= kSilentWorkingDays * kDay) return out;

  const std::string days = number_text(std::floor(working / kDay * 10) / 10);
  const std::string when = relative_time(now, *since) + " (" + local_time_text(clock, *since) + ")";
  std::string text = machine.last_push
                         ? "Silent for " + days + " working days since its last push " + when
                         : "Never pushed: " + days + " working days since it was added " + when;
  std::string reason;
  if (machine.state == MachineState::revoked) {
    reason = "access revoked by the consultant";
  } else if (rejected) {
    reason = "its pushes are rejected";
  } else if (machine.state == MachineState::lapsed) {
    reason = std::string("its session lapsed, refresh link: ") + refresh_link_text(machine.refresh);
  } else if (client.pipeline_enabled && !*client.pipeline_enabled) {
    reason = "uploads paused by the consultant";
  } else if (client.last_sync && client.last_sync->success && !*client.last_sync->success &&
             client.last_sync->synced_epoch && *client.last_sync->synced_epoch >= *since) {
    reason = "the client's last sync reported errors";
    if (!client.last_sync->failed_datasets.empty()) {
      reason += " (failed: ";
      for (std::size_t i = 0; i < client.last_sync->failed_datasets.size(); ++i) {
        reason += (i ? ", " : "") + client.last_sync->failed_datasets[i];
      }
      reason += ")";
    }
  }
  text += reason.empty() ? ". Reason unknown: the logger may not be running or the PC is off."
                         : ". Reason: " + reason + ".";
  out.push_back({WarningKind::silent, text});
  return out;
}

const char* machine_state_text(MachineState state) {
  switch (state) {
    case MachineState::admitted:
      return "admitted";
    case MachineState::lapsed:
      return "session lapsed";
    case MachineState::revoked:
      return "revoked";
    case MachineState::unknown:
      return "not registered";
  }
  return "";
}

const char* refresh_link_text(RefreshLinkState state) {
  switch (state) {
    case RefreshLinkState::none:
      return "none requested";
    case RefreshLinkState::pending:
      return "sent, not yet opened";
    case RefreshLinkState::expired:
      return "expired unopened";
    case RefreshLinkState::used:
      return "opened";
  }
  return "";
}

std::string value_text(const core::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return core::dumps(value);
}

std::string cell_text(const core::Json& value) {
  std::string text = value_text(value);
  if (text.size() <= kCellChars) return text;
  // Cut on a character boundary.
  std::size_t cut = kCellChars;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "…";
}

std::string number_text(double value) {
  if (!std::isfinite(value)) return "";
  if (std::floor(value) == value && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace korvel::cloud::portal
