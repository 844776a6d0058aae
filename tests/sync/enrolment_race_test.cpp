// Two enrolments of one machine at once (the tray logger's and a sync run's): one secret
// traded once, and both hold the key the service keeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "core/json_text.h"
#include "core/text_file.h"
#include "platform/enrolment_lock.h"
#include "platform/machine_key_store.h"
#include "sync/enrolment.h"
#include "temp_dir.h"

namespace korvel::sync {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kSecret = "es_7Hq2Lw9Zp4Tx1Vb6Nc3Md8Kf5Rg0Yj";

// The service's side in memory: a new key per enrolment, only the latest kept per machine,
// and other requests taken with that key alone. The first enrolment is held until the other
// caller shows it has started: its own enrolment, or its line about waiting for the one under
// way. Shared by both callers.
class OneKeyPerMachineService : public platform::HttpClient {
 public:
  platform::HttpResult send(const platform::HttpRequest& request) override {
    std::unique_lock lock(mutex_);
    if (request.url.find(ENROL_PATH) == std::string::npos) {
      for (const auto& [name, value] : request.headers) {
        if (name == MACHINE_KEY_HEADER && value == latest_["PC-01"]) {
          return platform::HttpResponse{200, "{}"};
        }
      }
      return platform::HttpResponse{403, R"({"ok": false, "error": "auth_failed"})"};
    }
    const int n = ++enrolments_;
    changed_.notify_all();
    if (n == 1) {
      // Only a guard against a hang; either sign comes at once.
      changed_.wait_for(lock, std::chrono::seconds(20),
                        [this] { return enrolments_ > 1 || other_waits_; });
    }
    const auto body = core::parse_json(request.body);
    const std::string key = "mk_" + std::to_string(n) + std::string(platform::MACHINE_KEY_MIN, 'k');
    latest_[(*body)["machine_id"].get<std::string>()] = key;
    return platform::HttpResponse{200, R"({"ok": true, "machine_key": ")" + key + "\"}"};
  }
  void other_waits() {
    std::lock_guard lock(mutex_);
    other_waits_ = true;
    changed_.notify_all();
  }
  int enrolments() {
    std::lock_guard lock(mutex_);
    return enrolments_;
  }
  std::string latest(const std::string& machine) {
    std::lock_guard lock(mutex_);
    return latest_[machine];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int enrolments_ = 0;
  bool other_waits_ = false;
  std::map<std::string, std::string> latest_;
};

class EnrolmentRace : public ::testing::Test {
 protected:
  EnrolmentRace() : home_("korvel-enrol-race") {
    core::write_file_atomic(home_ / "config.ini",
                            "[client]\nCLIENT_KEY = acme\nENROLMENT_SECRET = " + kSecret + "\n");
    input_.home = home_.path();
    input_.vendor_base_url = "http://127.0.0.1:9/";
    input_.client_key = "acme";
    input_.machine_id = "PC-01";
    input_.secret = kSecret;
    note_ = [this](NoteLevel, const std::string& line) {
      {
        std::lock_guard lock(notes_mutex_);
        notes_ += line + "\n";
      }
      if (line.find("under way") != std::string::npos) service_.other_waits();
    };
  }

  // Runs `one` on two threads at once.
  template <typename Result>
  std::pair<Result, Result> twice_at_once(const std::function<Result()>& one) {
    Result first;
    Result second;
    std::thread a([&] { first = one(); });
    std::thread b([&] { second = one(); });
    a.join();
    b.join();
    return {std::move(first), std::move(second)};
  }

  void expect_one_enrolment_and_its_key_on_disk() {
    const std::string kept = service_.latest("PC-01");
    EXPECT_EQ(service_.enrolments(), 1) << notes_;
    EXPECT_EQ(platform::read_machine_key(home_.path()).key, kept);
    EXPECT_THAT(*core::read_file(home_ / "config.ini"), Not(HasSubstr(kSecret)));
    EXPECT_THAT(notes_, HasSubstr("Another enrolment of this machine is under way"));
  }

  ::korvel::testing::TempDir home_;
  EnrolmentInput input_;
  OneKeyPerMachineService service_;
  std::mutex notes_mutex_;
  std::string notes_;
  EnrolmentNote note_;
};

TEST_F(EnrolmentRace, TwoAtOnceSendOneEnrolmentAndBothHoldTheKeyTheServiceKeeps) {
  const auto [first, second] = twice_at_once<std::optional<std::string>>(
      [this] { return obtain_machine_key(service_, input_, note_); });
  expect_one_enrolment_and_its_key_on_disk();
  ASSERT_TRUE(first.has_value()) << notes_;
  EXPECT_EQ(first, second);
  EXPECT_EQ(*first, service_.latest("PC-01"));
}

// Two runs holding the same key from before the machine was revoked and admitted again, the
// secret given anew: both are refused, one enrols, the other takes the key it stored.
TEST_F(EnrolmentRace, TwoRefusedAtOnceEnrolOnceAndBothRequestsGoThroughWithTheNewKey) {
  const std::string revoked(platform::MACHINE_KEY_MIN, 'r');
  platform::write_machine_key(home_.path(), revoked);
  const auto [first, second] = twice_at_once<int>([this] {
    MachineKeyHttpClient client = keyed_client(service_, input_, {input_.vendor_base_url}, note_);
    platform::HttpRequest request;
    request.method = "POST";
    request.url = input_.vendor_base_url + "api/sync_push.php";
    const auto result = client.send(request);
    const auto* response = std::get_if<platform::HttpResponse>(&result);
    return response ? response->status : 0;
  });
  expect_one_enrolment_and_its_key_on_disk();
  EXPECT_EQ(first, 200);
  EXPECT_EQ(second, 200);
}

TEST_F(EnrolmentRace, AnotherEnrolmentStillUnderWayAtTheLimitSkipsThisOneLikeAFailedOne) {
  // The other enrolment holds the lock on a thread of its own.
  std::promise<void> taken;
  std::promise<void> release;
  std::thread other([&] {
    auto lock = platform::acquire_enrolment_lock(home_.path(), std::chrono::milliseconds(0));
    taken.set_value();
    release.get_future().wait();
  });
  taken.get_future().wait();
  input_.lock_wait = std::chrono::milliseconds(0);
  const auto key = obtain_machine_key(service_, input_, note_);
  release.set_value();
  other.join();

  EXPECT_EQ(key, std::nullopt);
  EXPECT_EQ(service_.enrolments(), 0);
  EXPECT_EQ(notes_,
            "Another enrolment of this machine is under way; waiting for it to end.\n"
            "Machine enrolment skipped: another enrolment of this machine did not end in time; "
            "requests go without a machine key.\n");
  EXPECT_FALSE(std::filesystem::exists(home_ / "machine_key.dat"));
  EXPECT_THAT(*core::read_file(home_ / "config.ini"), HasSubstr(kSecret));
}

}  // namespace
}  // namespace korvel::sync
