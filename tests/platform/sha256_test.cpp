#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel::platform {
namespace {

TEST(Sha256, MatchesKnownDigests) {
  struct Case {
    std::string bytes;
    const char* digest;
  } cases[] = {
      // The standard's own vectors: empty, one block, two blocks, a million "a".
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Copied cells, non-ASCII bytes and an embedded NUL are hashed as given.
      {"a\tb\r\nc\td\r\n", "6c97855c43e55a59098eb98df06e294dba6885ed6d640e3a42a303b8fd4652bc"},
      {"h\xc3\xa9llo \xe2\x82\xac",
       "9cb52b6d1cfc1eae34c63c2b0ff0d49ed8ef2c82482b3c455747594c83754098"},
      {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex(c.bytes), c.digest) << c.bytes.substr(0, 20);
  }
}

}  // namespace
}  // namespace korvel::platform
