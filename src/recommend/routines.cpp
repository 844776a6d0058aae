#include "recommend/routines.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>

#include "recommend/display_names.h"

namespace korvel::recommend {
namespace {

using vocabulary::Role;

// Copies seen on fewer days are a one-off, whatever their rate that day.
constexpr double kMinCopyDays = 2.0;

class Joined {
 public:
  explicit Joined(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
  size_t root(size_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  void join(size_t a, size_t b) {
    a = root(a);
    b = root(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<size_t> parent_;
};

bool has(const std::vector<std::string>& apps, const std::string& app) {
  return std::find(apps.begin(), apps.end(), app) != apps.end();
}

bool is_pair(Role role) { return role == Role::kCopies || role == Role::kSwitching; }

// The hour in which most of an object's days have rows, when enough of them do.
int object_hour(const Measures& m, const std::string& object, const JoiningRules& r) {
  const auto it = m.objects.find(object);
  if (it == m.objects.end() || it->second.days.empty()) return -1;
  const Whereabouts& w = it->second;
  int best = -1;
  size_t most = 0;
  for (const auto& [hour, days] : w.hour_days)
    if (days.size() > most) best = hour, most = days.size();
  if (best < 0) return -1;
  // An object worked all day long has rows in every hour; its hour must hold most rows too.
  const auto rows_then = w.hour_rows.count(best) ? w.hour_rows.at(best) : 0;
  const bool on_most_days =
      static_cast<double>(most) >= r.object_hour_share * static_cast<double>(w.days.size());
  const bool most_rows =
      static_cast<double>(rows_then) >= r.object_hour_row_share * static_cast<double>(w.rows);
  return on_most_days && most_rows ? best : -1;
}

// The hour a sequence runs at on most days, when it is fixed enough to be a routine.
int anchor_hour(const Measures& m, const std::vector<std::string>& apps, int audit_days,
                const JoiningRules& r) {
  if (apps.size() != 3 || audit_days <= 0) return -1;
  const auto it = m.sequences.find({apps[0], apps[1], apps[2]});
  if (it == m.sequences.end() || it->second.runs == 0) return -1;
  int best = -1;
  size_t most = 0;
  for (const auto& [hour, days] : it->second.hour_days)
    if (days.size() > most) best = hour, most = days.size();
  const auto runs_then = it->second.stretch_by_hour.at(best).n;
  const bool daily = static_cast<double>(most) >= r.anchor_day_share * audit_days;
  const bool fixed =
      static_cast<double>(runs_then) >= r.anchor_run_share * static_cast<double>(it->second.runs) &&
      static_cast<double>(runs_then) <= r.anchor_max_runs_per_day * static_cast<double>(most);
  return daily && fixed ? best : -1;
}

double seen_share(const Unit& u, int audit_days) {
  double days = 0.0;
  for (const Member* m : u.members) days = std::max(days, m->days);
  return audit_days > 0 && days > 0 ? std::min(1.0, days / audit_days) : 1.0;
}

// The hour of use a habit stands for: a stretch of an hour, wherever it starts, so that work
// at 13:50 is one stretch rather than two halves of clock hours.
constexpr int kWindowMinutes = 60;

struct Stretch {
  int start = 0;         // its first minute of the day
  double minutes = 0.0;  // per working day
};

// The stretch overlapping the habit's clock hour in which the application is used most (the
// one nearest the clock hour on a tie), with the person there where the database shows it;
// else the clock hour with the focus minutes the row counts.
Stretch stretch_of(const Unit& u, const Measures& m, int audit_days) {
  const int hour = u.hour * 60;
  if (!m.active_by_minute.count(u.apps.front()) || audit_days <= 0 || u.hour < 0)
    return {hour, u.members.front()->per_day * seen_share(u, audit_days)};
  Stretch best{hour, present_seconds(m, u.apps.front(), hour, hour + kWindowMinutes)};
  for (int start = std::max(0, hour - kWindowMinutes + 1);
       start < hour + kWindowMinutes && start + kWindowMinutes <= MINUTES_PER_DAY; ++start) {
    const double seconds = present_seconds(m, u.apps.front(), start, start + kWindowMinutes);
    if (seconds > best.minutes ||
        (seconds == best.minutes && std::abs(start - hour) < std::abs(best.start - hour)))
      best = {start, seconds};
  }
  best.minutes /= 60.0 * audit_days;
  return best;
}

// Marks each habit hour as concentrated (with its minutes above the application's usual
// hour) or as noise; two hours whose busiest stretches overlap are one stretch, counted once.
void weigh_habits(std::vector<Unit>& units, const Measures& m, int audit_days,
                  const JoiningRules& r) {
  std::map<std::string, double> app_minutes;  // per working day
  std::vector<std::pair<size_t, Stretch>> habits;
  for (size_t i = 0; i < units.size(); ++i) {
    const Unit& u = units[i];
    if (u.role != Role::kHabit) continue;
    habits.emplace_back(i, stretch_of(u, m, audit_days));
    const std::string& app = u.apps.front();
    if (!m.active_by_minute.count(app) || audit_days <= 0)
      app_minutes[app] += habits.back().second.minutes;
    else
      app_minutes[app] = present_seconds(m, app, 0, MINUTES_PER_DAY) / 60.0 / audit_days;
  }
  std::stable_sort(habits.begin(), habits.end(), [](const auto& a, const auto& b) {
    return a.second.minutes > b.second.minutes;
  });
  std::map<std::string, std::vector<int>> taken;  // starts of the stretches counted, per app
  for (const auto& [i, stretch] : habits) {
    Unit& u = units[i];
    // Hours in a call are meeting time; the work a call sets off shows in its own findings.
    if (is_chat_app(u.apps.front())) {
      u.noise = true;
      u.why = "time in calls and chats, not work on a schedule";
      continue;
    }
    const double all = app_minutes[u.apps.front()];
    const double usual = all / r.working_hours;
    // Compared without dividing, so that a stretch exactly at the factor counts.
    const bool concentrated = stretch.minutes * r.working_hours >= r.concentration_factor * all;
    if (!concentrated || stretch.minutes - usual < r.concentration_min_minutes) {
      u.noise = true;
      u.why = "the application's usual use at this hour";
      continue;
    }
    auto& starts = taken[u.apps.front()];
    if (std::any_of(starts.begin(), starts.end(),
                    [&](int s) { return std::abs(s - stretch.start) < kWindowMinutes; })) {
      u.support = true;
      u.why = "the same stretch of work as the hour beside it";
      continue;
    }
    starts.push_back(stretch.start);
    u.minutes_per_day = stretch.minutes - usual;
  }
}

}  // namespace

bool switching_by_chance(const Measures& m, const std::string& a, const std::string& b,
                         const JoiningRules& r) {
  std::int64_t all = 0;
  for (const auto& [app, n] : m.stays) all += n;
  const auto count = [&](const std::string& app) {
    const auto it = m.stays.find(app);
    return it == m.stays.end() ? 0.0 : static_cast<double>(it->second);
  };
  const double n = static_cast<double>(all), na = count(a), nb = count(b);
  if (m.switches_total == 0 || na <= 0 || nb <= 0 || na >= n || nb >= n) return false;
  const auto it = m.switches.find(std::minmax(a, b));
  const double seen = it == m.switches.end() ? 0.0 : static_cast<double>(it->second);
  // The next application after a stay is never the same one, so by chance a is followed by b
  // with pa pb / (1 - pa), and b by a with pa pb / (1 - pb); multiplied out, so that a count
  // exactly at the factor compares exactly.
  const double total = static_cast<double>(m.switches_total);
  return seen * (n - na) * (n - nb) * n <=
         r.chance_switch_factor * total * na * nb * ((n - nb) + (n - na));
}

std::vector<Member> split_by_object(std::vector<Member> members, const Measures& ms,
                                    const JoiningRules& r) {
  std::vector<Member> out;
  for (Member& mem : members) {
    const auto all = ms.transfer.find({mem.from, mem.to});
    const auto objects = ms.transfer_objects.find({mem.from, mem.to});
    if (mem.role != Role::kCopies || all == ms.transfer.end() || all->second.n == 0 ||
        objects == ms.transfer_objects.end()) {
      out.push_back(std::move(mem));
      continue;
    }
    const double seen = static_cast<double>(all->second.n);
    // Pieces by the objects of one end: those of the end copied from when it has several.
    std::vector<std::pair<std::string, const ObjectCopies*>> pieces[2];
    for (const auto& [object, copies] : objects->second) {
      const double share = static_cast<double>(copies.span.n) / seen;
      if (share >= r.copy_object_share) mem.within.push_back(object);
      if (share >= r.copy_split_share) pieces[copies.made ? 0 : 1].emplace_back(object, &copies);
    }
    const auto& split = pieces[0].size() >= 2 ? pieces[0] : pieces[1];
    if (split.size() < 2) {
      out.push_back(std::move(mem));
      continue;
    }
    // The row's copies in all, shared out as the objects' copies are; each piece counts on
    // its own days, so that a Friday workbook is priced on Fridays.
    const double copies = mem.per_day * std::max(mem.days, 1.0);
    double rest = 1.0;
    for (const auto& [object, c] : split) {
      const double share = static_cast<double>(c->span.n) / seen;
      Member piece = mem;
      piece.key += "|" + object;
      piece.object = object;
      piece.within = {object};
      piece.days = static_cast<double>(c->days.size());
      piece.per_day = copies * share / std::max(piece.days, 1.0);
      rest -= share;
      out.push_back(std::move(piece));
    }
    if (rest <= 0.0) continue;
    mem.per_day *= rest;
    mem.within.clear();
    out.push_back(std::move(mem));
  }
  return out;
}

std::vector<Unit> units_of(const std::vector<Member>& members, const EngineInputs& in) {
  std::vector<Unit> units;
  std::map<std::string, size_t> by_group;
  for (const Member& m : members) {
    // A copy flow is one direction, a habit one hour: each can belong to another routine.
    std::string group = m.key + "|" + m.type;
    if (m.role == Role::kCopies) group += "|" + m.from + ">" + m.to;
    if (m.role == Role::kHabit) group += "|" + m.part;
    auto [it, fresh] = by_group.emplace(group, units.size());
    if (fresh) {
      Unit u;
      u.key = m.key;
      u.type = m.type;
      u.role = m.role;
      u.object = m.object;
      u.hour = m.role == Role::kCopies || m.role == Role::kHabit ? m.hour : -1;
      units.push_back(std::move(u));
    }
    Unit& u = units[it->second];
    u.members.push_back(&m);
    for (const auto& a : m.apps)
      if (!has(u.apps, a)) u.apps.push_back(a);
    for (const auto& o : m.within)
      if (!has(u.within, o)) u.within.push_back(o);
  }
  for (Unit& u : units) {
    const double seen = seen_share(u, in.audit_days);
    for (const Member* m : u.members) u.per_day += m->per_day * seen;
  }
  return units;
}

std::vector<std::vector<size_t>> join_routines(std::vector<Unit>& units, const Measures& m,
                                               int audit_days, const JoiningRules& r) {
  const size_t n = units.size();
  Joined joined(n);
  std::vector<bool> claimed(n, false);
  weigh_habits(units, m, audit_days, r);
  for (Unit& u : units) {
    if (u.role == Role::kObject) u.hour = object_hour(m, u.object, r);
    // A sequence the events show no run of (nothing measured) cannot be told from chance.
    if (u.role == Role::kSequence && u.apps.size() == 3 &&
        m.sequences.count({u.apps[0], u.apps[1], u.apps[2]})) {
      u.hour = anchor_hour(m, u.apps, audit_days, r);
      if (u.hour < 0) {
        u.noise = true;
        u.why = "a chance sequence: no fixed hour";
      }
    }
  }

  // A sequence at a fixed hour takes what happens in its applications at that hour; the one
  // run most often goes first, and another sequence that shares two of its applications is
  // the same routine started or ended another way on some days.
  std::vector<size_t> anchored;
  for (size_t s = 0; s < n; ++s)
    if (units[s].role == Role::kSequence && units[s].hour >= 0) anchored.push_back(s);
  std::stable_sort(anchored.begin(), anchored.end(),
                   [&](size_t a, size_t b) { return units[a].per_day > units[b].per_day; });
  for (size_t s : anchored) {
    if (claimed[s] && units[s].support) continue;
    const Unit& seq = units[s];
    for (size_t v = 0; v < n; ++v) {
      Unit& u = units[v];
      if (v == s || claimed[v] || u.noise || u.hour != seq.hour) continue;
      const auto shared = std::count_if(u.apps.begin(), u.apps.end(),
                                        [&](const std::string& a) { return has(seq.apps, a); });
      const bool inside = static_cast<size_t>(shared) == u.apps.size();
      const bool fits =
          u.role == Role::kSequence
              ? shared >= 2
              : inside && ((u.role == Role::kCopies && u.per_day <= r.anchor_max_copies_per_day) ||
                           u.role == Role::kHabit || u.role == Role::kObject);
      if (!fits) continue;
      if (u.role == Role::kSequence) {
        u.support = true;
        u.why = "the same routine, started or ended another way on some days";
      }
      joined.join(s, v);
      claimed[v] = claimed[s] = true;
    }
  }

  // An object goes with the copies made in it or going into it: they happen in its visits.
  // Occasional copies join nothing.
  for (size_t o = 0; o < n; ++o) {
    if (claimed[o] || units[o].role != Role::kObject) continue;
    for (size_t v = 0; v < n; ++v) {
      const Unit& u = units[v];
      if (claimed[v] || u.role != Role::kCopies || !has(u.within, units[o].object)) continue;
      double rate = 0.0, days = 0.0;  // on the days the copies happen
      for (const Member* m : u.members) {
        rate += m->per_day;
        days = std::max(days, m->days);
      }
      if (rate >= r.occasional_copies_per_day && days >= kMinCopyDays) joined.join(o, v);
    }
  }

  // Both directions of a copy flow, the switching between the same two applications, and the
  // concentrated hours of one application.
  std::map<std::string, size_t> first_of_key;
  for (size_t v = 0; v < n; ++v) {
    if (claimed[v] || units[v].noise) continue;
    if (!is_pair(units[v].role) && units[v].role != Role::kHabit) continue;
    auto [it, fresh] = first_of_key.emplace(units[v].key, v);
    if (!fresh) joined.join(it->second, v);
  }
  // Switching between two applications whose copies were told apart by object goes with the
  // busiest of them.
  for (size_t s = 0; s < n; ++s) {
    if (claimed[s] || units[s].noise || units[s].role != Role::kSwitching) continue;
    const bool with_copies = std::any_of(units.begin(), units.end(), [&](const Unit& u) {
      return u.role == Role::kCopies &&
             joined.root(static_cast<size_t>(&u - units.data())) == joined.root(s);
    });
    if (with_copies) continue;
    size_t best = s;
    double most = 0.0;
    for (size_t v = 0; v < n; ++v) {
      const Unit& u = units[v];
      if (u.role != Role::kCopies || u.noise || u.apps.size() != 2 ||
          !std::is_permutation(u.apps.begin(), u.apps.end(), units[s].apps.begin(),
                               units[s].apps.end()))
        continue;
      if (u.per_day > most) best = v, most = u.per_day;
    }
    if (best != s) joined.join(s, best);
  }

  // A concentrated hour of an application goes with the object it works on at that hour.
  for (size_t h = 0; h < n; ++h) {
    if (claimed[h] || units[h].noise || units[h].role != Role::kHabit) continue;
    for (size_t o = 0; o < n; ++o) {
      if (units[o].role != Role::kObject || units[o].hour != units[h].hour ||
          !has(units[o].apps, units[h].apps.front()))
        continue;
      joined.join(h, o);
      break;
    }
  }

  // What is left alone and is no routine by itself: an object the database shows worked at no
  // fixed hour and with no copies or switching around it, occasional copies, switching between
  // two applications no more often than their use makes likely by chance.
  std::map<size_t, std::vector<size_t>> members_of;
  for (size_t v = 0; v < n; ++v) members_of[joined.root(v)].push_back(v);
  for (auto& [root, list] : members_of) {
    bool objects_only = true, pairs_only = true, switching_only = true;
    double copies = 0.0, copy_days = 0.0, copies_then = 0.0;  // the last on their days
    const Unit* pair = nullptr;
    for (size_t v : list) {
      const Unit& u = units[v];
      if (u.noise) continue;
      const bool loose = u.role == Role::kObject && u.hour < 0;
      objects_only = objects_only && loose;
      // An object at no fixed hour adds nothing of a routine to the copies made in it.
      pairs_only = pairs_only && (is_pair(u.role) || loose);
      switching_only = switching_only && u.role == Role::kSwitching;
      if (is_pair(u.role) && !pair) pair = &u;
      if (u.role != Role::kCopies) continue;
      copies += u.per_day;
      for (const Member* mem : u.members) {
        copy_days = std::max(copy_days, mem->days);
        copies_then = std::max(copies_then, mem->per_day);
      }
    }
    // Many copies on the few days they happen are weekly work, not occasional copies.
    const bool weekly_burst =
        copies_then >= r.min_routine_copies_per_day && copy_days >= kMinCopyDays;
    // Copies on most days are a routine however their applications are switched between.
    const bool daily_copies = copy_days >= r.anchor_day_share * audit_days;
    std::string why;
    const Unit& first = units[list.front()];
    if (objects_only && m.objects.count(first.object))
      why = "worked at no fixed hour and joined to no other work";
    else if (pairs_only && pair && copies > 0 &&
             ((copies < r.occasional_copies_per_day && !weekly_burst) ||
              (copies < r.min_routine_copies_per_day && !daily_copies && !weekly_burst &&
               pair->apps.size() == 2 && switching_by_chance(m, pair->apps[0], pair->apps[1], r))))
      why = "occasional copies";
    else if (switching_only && first.apps.size() == 2 &&
             switching_by_chance(m, first.apps[0], first.apps[1], r))
      why = "switching no more often than the two applications' use makes likely";
    else if (pairs_only && pair && copies < r.min_routine_copies_per_day &&
             std::any_of(pair->apps.begin(), pair->apps.end(), is_chat_app))
      why = "reading and answering messages, and glances away from calls";
    if (why.empty()) continue;
    for (size_t v : list) {
      if (units[v].noise) continue;
      units[v].noise = true;
      units[v].why = why;
    }
  }

  // How often each routine's copies and objects involve an application.
  auto uses = [&](const std::string& app) {
    std::map<size_t, double> by_root;
    for (size_t v = 0; v < n; ++v) {
      const Unit& u = units[v];
      // A web application's work is visits to the browser it runs in.
      const bool in_browser = std::any_of(u.members.begin(), u.members.end(),
                                          [&](const Member* m) { return m->browser == app; });
      if (u.noise || u.support || !(has(u.apps, app) || in_browser)) continue;
      if (u.role != Role::kCopies && u.role != Role::kObject) continue;
      double& occ = by_root[joined.root(v)];
      occ = std::max(occ, u.per_day);
    }
    return by_root;
  };

  // Module hopping goes with the routine that copies into or out of that application.
  for (size_t a = 0; a < n; ++a) {
    if (units[a].role != Role::kModuleHopping) continue;
    size_t best = a;
    double most = 0.0;
    for (size_t v = 0; v < n; ++v) {
      if (units[v].role != Role::kCopies || units[v].noise ||
          !has(units[v].apps, units[a].apps.front()))
        continue;
      if (units[v].per_day > most) best = v, most = units[v].per_day;
    }
    if (best != a) joined.join(a, best);
  }

  // Short visits that the routines using the application account for are their side effect;
  // short visits to a chat application that none explains are reading and answering messages.
  for (size_t s = 0; s < n; ++s) {
    Unit& u = units[s];
    if (u.role != Role::kShortVisits) continue;
    double explained = 0.0, most = 0.0;
    size_t target = s;
    for (const auto& [root, occ] : uses(u.apps.front())) {
      explained += occ * r.visits_per_occurrence;
      if (occ > most) target = root, most = occ;
    }
    if (target != s && explained >= r.explained_share * u.per_day) {
      u.support = true;
      u.why = "explained by the routines that use the application";
      joined.join(s, target);
    } else if (is_chat_app(u.apps.front())) {
      u.noise = true;
      u.why = "reading and answering messages";
    }
  }

  std::vector<std::vector<size_t>> routines;
  std::map<size_t, size_t> index_of_root;
  for (size_t v = 0; v < n; ++v) {
    auto [it, fresh] = index_of_root.emplace(joined.root(v), routines.size());
    if (fresh) routines.emplace_back();
    routines[it->second].push_back(v);
  }
  return routines;
}

}  // namespace korvel::recommend
