#include <gtest/gtest.h>

#include <filesystem>

#include "core/text_file.h"

#include "services/cloud/accounts/failure_record_limit.h"
#include "services/cloud/accounts/password.h"
#include "services/cloud/accounts/sealed_secret.h"
#include "services/cloud/accounts/sign_in_throttle.h"
#include "services/cloud/accounts/totp.h"
#include "temp_dir.h"

namespace korvel::cloud::accounts {
namespace {

TEST(Base32, EncodesAndDecodesTheStandardVectors) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {{"", ""},
               {"f", "MY"},
               {"fo", "MZXQ"},
               {"foo", "MZXW6"},
               {"foob", "MZXW6YQ"},
               {"fooba", "MZXW6YTB"},
               {"foobar", "MZXW6YTBOI"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base32_encode(c.bytes), c.text);
    EXPECT_EQ(base32_decode(c.text), std::optional<std::string>(c.bytes));
  }
  EXPECT_EQ(base32_decode("mzxw 6ytb oi=="), std::optional<std::string>("foobar"));
  EXPECT_FALSE(base32_decode("MZXW1"));  // 1 is not in the alphabet
}

const std::string kSecret = "12345678901234567890";

TEST(Totp, MatchesThePublishedSha1Vectors) {
  const struct {
    std::int64_t time;
    const char* code;
  } cases[] = {{59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
               {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"}};
  for (const auto& c : cases) EXPECT_EQ(totp_code(kSecret, c.time), c.code) << c.time;
}

TEST(Totp, AcceptsOneStepOfDriftAndNeverTheSameCodeTwice) {
  const std::int64_t now = 1234567890;  // step 41152263, 0 s into it
  const std::int64_t step = now / 30;
  const struct {
    std::int64_t code_step;
    std::optional<std::int64_t> last_used;
    bool accepted;
  } cases[] = {
      {step, std::nullopt, true},      {step - 1, std::nullopt, true},
      {step + 1, std::nullopt, true},  {step - 2, std::nullopt, false},
      {step + 2, std::nullopt, false}, {step, step, false},  // replayed
      {step - 1, step, false},                               // older than one already used
      {step + 1, step, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code_step - step);
    const auto accepted =
        accepted_totp_step(kSecret, totp_code_at_step(kSecret, c.code_step), now, c.last_used);
    EXPECT_EQ(accepted.has_value(), c.accepted);
    if (accepted) {
      EXPECT_EQ(*accepted, c.code_step);
    }
  }
  EXPECT_FALSE(accepted_totp_step(kSecret, "28708", 59, std::nullopt));
  EXPECT_FALSE(accepted_totp_step(kSecret, "2870820", 59, std::nullopt));
}

TEST(Totp, EnrolmentUriEncodesTheLabel) {
  EXPECT_EQ(totp_enrolment_uri("Korvel", "ann@consult.test", "foobar"),
            "otpauth://totp/Korvel:ann%40consult.test?secret=MZXW6YTBOI&issuer=Korvel"
            "&algorithm=SHA1&digits=6&period=30");
}

TEST(Password, NeedsTwelveCharactersCountedAsCharacters) {
  EXPECT_TRUE(password_problem("abcdefghijk"));  // 11
  EXPECT_FALSE(password_problem("abcdefghijkl"));
  EXPECT_TRUE(password_problem("ééééééééééé"));  // 11 characters in 22 bytes
  EXPECT_FALSE(password_problem("éééééééééééé"));
}

TEST(Password, HashesWithArgon2idAndVerifies) {
  const std::string hash = hash_password("correct horse battery");
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
  EXPECT_EQ(hash.find("correct horse"), std::string::npos);
  EXPECT_NE(hash, hash_password("correct horse battery"));  // salted
  EXPECT_TRUE(password_matches(hash, "correct horse battery"));
  EXPECT_FALSE(password_matches(hash, "correct horse batterY"));
  EXPECT_FALSE(password_matches("", "correct horse battery"));
  EXPECT_FALSE(password_matches("$argon2id$garbage", "correct horse battery"));
}

TEST(SignInThrottle, WaitsStartAfterTheFreeFailuresAndDouble) {
  SignInThrottle throttle;
  const core::MonotonicTime now(1000.0);
  for (int i = 0; i < SignInThrottle::FREE_ACCOUNT_FAILURES - 1; ++i)
    throttle.record_failure("ann", "10.0.0.1", now);
  EXPECT_EQ(throttle.wait_seconds("ann", "10.0.0.1", now), 0.0);
  throttle.record_failure("ann", "10.0.0.1", now);  // exactly the free count
  EXPECT_EQ(throttle.wait_seconds("ann", "10.0.0.1", now), 1.0);
  EXPECT_EQ(throttle.wait_seconds("ann", "10.0.0.2", now), 0.0);  // the owner elsewhere
  EXPECT_EQ(throttle.wait_seconds("bob", "10.0.0.1", now), 0.0);  // the address not yet
  throttle.record_failure("ann", "10.0.0.1", now);
  EXPECT_EQ(throttle.wait_seconds("ann", "10.0.0.1", now + 0.5), 1.5);
  EXPECT_EQ(throttle.wait_seconds("ann", "10.0.0.1", now + 2.0), 0.0);
  for (int i = 0; i < 20; ++i) throttle.record_failure("ann", "10.0.0.1", now);
  EXPECT_EQ(throttle.wait_seconds("ann", "10.0.0.1", now), SignInThrottle::MAX_WAIT_SECONDS);
  EXPECT_EQ(throttle.wait_seconds("ann", "10.0.0.1", now + SignInThrottle::FORGET_AFTER_SECONDS),
            0.0);
}

TEST(SignInThrottle, AnAddressGuessingManyAccountsIsSlowedAndSuccessDoesNotResetIt) {
  SignInThrottle throttle;
  for (int i = 0; i < SignInThrottle::FREE_ADDRESS_FAILURES; ++i)
    throttle.record_failure("user" + std::to_string(i), "10.0.0.9", core::MonotonicTime(50.0));
  throttle.record_success("user0", "10.0.0.9");
  EXPECT_GT(throttle.wait_seconds("someone-else", "10.0.0.9", core::MonotonicTime(50.0)), 0.0);
  EXPECT_EQ(throttle.wait_seconds("user0", "10.0.0.8", core::MonotonicTime(50.0)), 0.0);
}

TEST(SignInThrottle, KeepsAtMostItsBoundForgettingTheStalest) {
  SignInThrottle throttle(3);
  for (int i = 0; i < SignInThrottle::FREE_ACCOUNT_FAILURES; ++i)
    throttle.record_failure("old", "a", core::MonotonicTime(1.0));
  for (int i = 0; i < 3; ++i)
    throttle.record_failure("n" + std::to_string(i), "b" + std::to_string(i),
                            core::MonotonicTime(2.0 + i));
  EXPECT_EQ(throttle.wait_seconds("old", "z", core::MonotonicTime(2.0)), 0.0);  // evicted first
}

TEST(SealedSecret, SealsWithTheKeyInItsFileAndRefusesAnyOtherOrAnAlteredText) {
  const auto dir = ::korvel::testing::make_unique_temp_dir("korvel_sealed");
  std::filesystem::create_directories(dir);
  const auto file = dir / "secrets.key";
  EXPECT_THROW(load_secrets_key(file, false), std::runtime_error);
  const std::string key = load_secrets_key(file, true);
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(load_secrets_key(file, true), key);  // made once, then read
  EXPECT_EQ(std::filesystem::status(file).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  const std::string sealed = seal("JBSWY3DPEHPK3PXP", key);
  EXPECT_TRUE(is_sealed(sealed));
  EXPECT_EQ(sealed.find("JBSWY3DPEHPK3PXP"), std::string::npos);
  EXPECT_NE(seal("JBSWY3DPEHPK3PXP", key), sealed);  // a fresh nonce each time
  EXPECT_EQ(unseal(sealed, key), "JBSWY3DPEHPK3PXP");
  std::string altered = sealed;
  altered.back() = altered.back() == '0' ? '1' : '0';
  const std::string other = load_secrets_key(dir / "other.key", true);
  for (const std::string& bad : {altered, sealed.substr(0, 20), std::string("JBSWY3DPEHPK3PXP")}) {
    EXPECT_FALSE(unseal(bad, key)) << bad;
  }
  EXPECT_FALSE(unseal(sealed, other));

  core::write_file_atomic(file, "not a key\n");
  EXPECT_THROW(load_secrets_key(file, true), std::runtime_error);
  std::filesystem::remove_all(dir);
}

TEST(FailureRecordLimit, RecordsTheFirstOnesAndSummarisesTheRestOnceTheWindowEnds) {
  FailureRecordLimit limit;
  const core::MonotonicTime start(100.0);
  for (int i = 0; i < FailureRecordLimit::RECORDS_PER_WINDOW; ++i) {
    const auto d = limit.note("10.0.0.1", start + i, "t" + std::to_string(i));
    EXPECT_TRUE(d.record);
    EXPECT_FALSE(d.summary);
  }
  for (int i = 0; i < 5; ++i) {
    const auto d =
        limit.note("10.0.1." + std::to_string(i % 3), start + 30 + i, "h" + std::to_string(i));
    EXPECT_FALSE(d.record);
    EXPECT_FALSE(d.summary);
  }
  // Just before the window's end nothing is due; exactly at it the held-back ones are.
  EXPECT_FALSE(limit.flush(start + FailureRecordLimit::WINDOW_SECONDS - 0.001));
  const auto next = limit.note("10.0.0.2", start + FailureRecordLimit::WINDOW_SECONDS, "n");
  EXPECT_TRUE(next.record);
  ASSERT_TRUE(next.summary);
  EXPECT_EQ(next.summary->failures, 5);
  EXPECT_EQ(next.summary->addresses, 3u);
  EXPECT_FALSE(next.summary->addresses_capped);
  EXPECT_EQ(next.summary->first_at, "h0");
  EXPECT_EQ(next.summary->last_at, "h4");
  // A window with nothing held back ends without a summary.
  EXPECT_FALSE(limit.flush(start + 3 * FailureRecordLimit::WINDOW_SECONDS));
}

}  // namespace
}  // namespace korvel::cloud::accounts
