#include "services/cloud/runtime/mail_spool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "core/text_file.h"
#include "services/cloud/runtime/mail_message.h"
#include "services/cloud/runtime/outbox.h"

namespace korvel::cloud::runtime {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kMessage = ".eml";
constexpr std::string_view kRetry = ".retry";
constexpr std::string_view kSending = ".sending";
// A claim this old belongs to a server that stopped mid-send: the message goes back.
constexpr auto kStaleClaim = std::chrono::minutes(15);

struct RetryState {
  int attempts = 0;
  double next = 0;
  double at = 0;
  std::string error;
};

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
  return fs::path(p).concat(suffix);
}

std::optional<RetryState> read_retry(const fs::path& path) {
  const auto text = core::read_file(path);
  if (!text) return std::nullopt;
  RetryState state;
  std::size_t pos = 0;
  while (pos < text->size()) {
    auto eol = text->find('\n', pos);
    if (eol == std::string::npos) eol = text->size();
    const std::string line = text->substr(pos, eol - pos);
    pos = eol + 1;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "attempts") state.attempts = std::atoi(value.c_str());
    if (key == "next") state.next = std::strtod(value.c_str(), nullptr);
    if (key == "at") state.at = std::strtod(value.c_str(), nullptr);
    if (key == "error") state.error = value;
  }
  return state;
}

void write_retry(const fs::path& path, const RetryState& s) {
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "attempts=%d\nnext=%.0f\nat=%.0f\n", s.attempts, s.next,
                s.at);
  core::write_file_atomic(path, std::string(numbers) + "error=" + one_line(s.error) + "\n",
                          core::NewFileAccess::kOwnerOnly);
}

// Names in the folder ending in `tail`, in order (oldest first: names start with the time).
std::vector<fs::path> files_ending(const fs::path& dir, std::string_view tail) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && ends_with(it->path().filename().string(), tail)) {
      out.push_back(it->path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

void return_stale_claims(const fs::path& dir) {
  const auto now = fs::file_time_type::clock::now();
  for (const auto& claimed : files_ending(dir, std::string(kMessage) + std::string(kSending))) {
    std::error_code ec;
    const auto written = fs::last_write_time(claimed, ec);
    if (ec || now - written < kStaleClaim) continue;
    std::string name = claimed.string();
    name.resize(name.size() - kSending.size());
    fs::rename(claimed, name, ec);
  }
}

}  // namespace

double mail_retry_delay(int failures) {
  return std::min(3600.0, 60.0 * std::pow(2.0, std::max(0, failures - 1)));
}

MailSpool::MailSpool(fs::path dir, std::string from, MailSender send, const core::Clock& clock)
    : dir_(std::move(dir)), from_(std::move(from)), send_(std::move(send)), clock_(clock) {}

DeliveryRound MailSpool::deliver_due() {
  DeliveryRound round;
  return_stale_claims(dir_);
  for (const auto& path : files_ending(dir_, kMessage)) {
    const double now = clock_.now();
    const fs::path retry_path = with_suffix(path, kRetry);
    const auto retry = read_retry(retry_path);
    if (retry && retry->next > now) continue;
    const fs::path claimed = with_suffix(path, kSending);
    std::error_code ec;
    fs::rename(path, claimed, ec);
    if (ec) continue;  // another server took it
    fs::last_write_time(claimed, fs::file_time_type::clock::now(), ec);
    const std::string name = path.filename().string();
    const auto stored = core::read_file(claimed);
    const auto message = stored ? relay_message(*stored, from_, name) : std::nullopt;
    std::optional<std::string> error =
        message ? send_(message->recipient, message->text)
                : std::optional<std::string>("the message names no recipient");
    if (!error) {
      fs::remove(claimed, ec);
      fs::remove(retry_path, ec);
      ++round.delivered;
      continue;
    }
    RetryState state{(retry ? retry->attempts : 0) + 1, 0, now, *error};
    state.next = now + mail_retry_delay(state.attempts);
    round.problems.push_back(name + ": " + one_line(*error) + " (attempt " +
                             std::to_string(state.attempts) + " of " +
                             std::to_string(kMailAttempts) + ")");
    if (!message || state.attempts >= kMailAttempts) {
      const fs::path failed = dir_ / "failed";
      fs::create_directories(failed, ec);
      write_retry(with_suffix(failed / name, kRetry), state);
      fs::rename(claimed, failed / name, ec);
      fs::remove(retry_path, ec);
      ++round.given_up;
      continue;
    }
    // The state is written before the message is put back, so no server sends it early.
    write_retry(retry_path, state);
    fs::rename(claimed, path, ec);
    ++round.failed;
  }
  return round;
}

SpoolStatus read_spool_status(const fs::path& dir) {
  SpoolStatus status;
  const auto note = [&status](const fs::path& retry_path) {
    if (const auto r = read_retry(retry_path); r && r->at >= status.last_error_at) {
      status.last_error_at = r->at;
      status.last_error = r->error;
    }
  };
  status.waiting = files_ending(dir, kMessage).size() +
                   files_ending(dir, std::string(kMessage) + std::string(kSending)).size();
  for (const auto& r : files_ending(dir, std::string(kMessage) + std::string(kRetry))) {
    ++status.retrying;
    note(r);
  }
  status.given_up = files_ending(dir / "failed", kMessage).size();
  for (const auto& r : files_ending(dir / "failed", std::string(kMessage) + std::string(kRetry))) {
    note(r);
  }
  return status;
}

void DeliveryPacer::nudge() {
  {
    core::MutexLock lock(mutex_);
    nudged_ = true;
  }
  changed_.notify_all();
}

void DeliveryPacer::stop() {
  {
    core::MutexLock lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool DeliveryPacer::wait(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  core::MutexLock lock(mutex_);
  while (!nudged_ && !stopped_) {
    if (lock.wait_until(changed_, deadline) == std::cv_status::timeout) break;
  }
  nudged_ = false;
  return !stopped_;
}

}  // namespace korvel::cloud::runtime
