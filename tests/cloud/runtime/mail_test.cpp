// The outbox as a mail spool: messages prepared for a relay, delivered once, retried with
// growing waits on a fake clock, given up after the last attempt, and counted for the portal.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/text_file.h"
#include "services/cloud/runtime/mail_message.h"
#include "services/cloud/runtime/mail_spool.h"
#include "services/cloud/runtime/outbox.h"
#include "temp_dir.h"

namespace korvel::cloud::runtime {
namespace {

namespace fs = std::filesystem;
using korvel::testing::TempDir;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(MailMessage, TheStoredMessageGetsItsSenderAnIdAndCrlfLines) {
  const auto m = relay_message(
      "Date: 2026-12-18T06:00:00Z\nTo: it@acme.test\nSubject: Korvel update\n"
      "Content-Type: text/plain; charset=utf-8\n\nLine one\n.dot line\n",
      "korvel@consultancy.test", "20261218T060000Z-0-ab.eml");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->recipient, "it@acme.test");
  EXPECT_EQ(m->text,
            "From: korvel@consultancy.test\r\n"
            "Message-ID: <20261218T060000Z-0-ab.eml@consultancy.test>\r\n"
            "MIME-Version: 1.0\r\n"
            "Date: 2026-12-18T06:00:00Z\r\nTo: it@acme.test\r\nSubject: Korvel update\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\nLine one\r\n.dot line\r\n");
  EXPECT_FALSE(relay_message("Subject: nobody\r\n\r\nbody", "a@b.test", "x"));
}

TEST(MailMessage, SubjectsOutsideAsciiAreEncodedWordsThatNeverSplitACharacter) {
  EXPECT_EQ(encoded_header_value("Korvel update for Acme"), "Korvel update for Acme");
  EXPECT_EQ(encoded_header_value("Müller"), "=?UTF-8?B?TcO8bGxlcg==?=");
  // 44 ASCII bytes and then a two-byte letter: the letter starts the second word.
  const std::string long_subject = std::string(44, 'a') + "é";
  const std::string encoded = encoded_header_value(long_subject);
  ASSERT_TRUE(has(encoded, "\r\n ")) << encoded;
  EXPECT_EQ(encoded.substr(encoded.find("\r\n ") + 3), "=?UTF-8?B?w6k=?=");
}

class MailSpoolTest : public ::testing::Test {
 protected:
  MailSpoolTest() {
    spool_ = std::make_unique<MailSpool>(
        dir_.path(), "korvel@consultancy.test",
        [this](std::string_view to, std::string_view text) -> std::optional<std::string> {
          if (during_send_) during_send_();
          if (refuse_) return std::string("451 try again later");
          sent_.emplace_back(to, text);
          return std::nullopt;
        },
        clock_);
  }
  std::string write_mail(const std::string& to) { return outbox_.send(to, "Subject", "Body\n"); }

  TempDir dir_;
  core::FakeClock clock_{1'800'000'000.0};
  Outbox outbox_{dir_.path(), clock_};
  std::unique_ptr<MailSpool> spool_;
  std::vector<std::pair<std::string, std::string>> sent_;
  bool refuse_ = false;
  std::function<void()> during_send_;
};

TEST_F(MailSpoolTest, AMessageTheRelayTakesIsSentOnceAndLeavesTheOutbox) {
  write_mail("it@acme.test");
  write_mail("ops@globex.test");
  const auto round = spool_->deliver_due();
  EXPECT_EQ(round.delivered, 2u);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0].first, "it@acme.test");
  EXPECT_TRUE(has(sent_[0].second, "From: korvel@consultancy.test\r\n"));
  EXPECT_TRUE(fs::is_empty(dir_.path()));
  EXPECT_EQ(spool_->deliver_due().delivered, 0u);
  EXPECT_EQ(sent_.size(), 2u);
}

TEST_F(MailSpoolTest, RetryWaitsDoubleFromAMinuteToAnHour) {
  const std::map<int, double> waits = {{1, 60},   {2, 120},  {3, 240},  {6, 1920},
                                       {7, 3600}, {8, 3600}, {10, 3600}};
  for (const auto& [failures, seconds] : waits) {
    EXPECT_EQ(mail_retry_delay(failures), seconds) << failures;
  }
}

TEST_F(MailSpoolTest, AFailedMessageWaitsItsTurnAndIsSentExactlyWhenDue) {
  write_mail("it@acme.test");
  refuse_ = true;
  auto round = spool_->deliver_due();
  EXPECT_EQ(round.failed, 1u);
  ASSERT_EQ(round.problems.size(), 1u);
  EXPECT_TRUE(has(round.problems[0], "451 try again later (attempt 1 of 10)"));
  auto status = read_spool_status(dir_.path());
  EXPECT_EQ(status.waiting, 1u);
  EXPECT_EQ(status.retrying, 1u);
  EXPECT_EQ(status.last_error, "451 try again later");

  refuse_ = false;
  clock_.advance(59);
  EXPECT_EQ(spool_->deliver_due().delivered, 0u);  // a second early
  clock_.advance(1);
  EXPECT_EQ(spool_->deliver_due().delivered, 1u);  // exactly at its time
  status = read_spool_status(dir_.path());
  EXPECT_EQ(status.waiting, 0u);
  EXPECT_EQ(status.retrying, 0u);
}

TEST_F(MailSpoolTest, AfterTheLastAttemptTheMessageIsKeptInFailedAndCounted) {
  write_mail("it@acme.test");
  refuse_ = true;
  for (int attempt = 1; attempt < kMailAttempts; ++attempt) {
    EXPECT_EQ(spool_->deliver_due().failed, 1u) << attempt;
    clock_.advance(mail_retry_delay(attempt));
  }
  const auto last = spool_->deliver_due();
  EXPECT_EQ(last.given_up, 1u);
  const auto status = read_spool_status(dir_.path());
  EXPECT_EQ(status.waiting, 0u);
  EXPECT_EQ(status.given_up, 1u);
  EXPECT_EQ(status.last_error, "451 try again later");
  clock_.advance(86400);
  EXPECT_EQ(spool_->deliver_due().failed, 0u);  // never tried again on its own
}

TEST_F(MailSpoolTest, AMessageWithoutARecipientIsSetAsideAtOnce) {
  core::write_file_atomic(dir_.path() / "20261218T060000Z-9-zz.eml", "Subject: x\r\n\r\nbody");
  EXPECT_EQ(spool_->deliver_due().given_up, 1u);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(read_spool_status(dir_.path()).given_up, 1u);
}

TEST_F(MailSpoolTest, TwoServersSharingTheOutboxSendEachMessageOnce) {
  write_mail("it@acme.test");
  MailSpool other(
      dir_.path(), "korvel@consultancy.test",
      [this](std::string_view to, std::string_view text) -> std::optional<std::string> {
        sent_.emplace_back(to, text);
        return std::nullopt;
      },
      clock_);
  // While this server sends, the other looks at the folder: the message is already claimed.
  during_send_ = [&] { EXPECT_EQ(other.deliver_due().delivered, 0u); };
  EXPECT_EQ(spool_->deliver_due().delivered, 1u);
  EXPECT_EQ(sent_.size(), 1u);
}

}  // namespace
}  // namespace korvel::cloud::runtime
