// korvel-cloud's password commands typed at a terminal: run on a pseudo-terminal, as a person
// at a shell would.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

struct Typed {
  int status = -1;
  std::string screen;  // everything the terminal showed
};

// Runs korvel-cloud with `args` on a new pseudo-terminal and types each of `lines` once the
// output so far ends with a prompt.
Typed type_at_terminal(const std::vector<std::string>& args,
                       const std::vector<std::string>& lines) {
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    std::vector<char*> argv{const_cast<char*>(KORVEL_CLOUD_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KORVEL_CLOUD_BINARY, argv.data());
    ::_exit(127);
  }
  Typed out;
  size_t typed = 0;
  for (;;) {
    pollfd p{terminal, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    char buf[512];
    const ssize_t n = ::read(terminal, buf, sizeof buf);
    if (n <= 0) break;  // the child ended and closed its side
    out.screen.append(buf, static_cast<size_t>(n));
    if (typed < lines.size() && out.screen.ends_with(": ")) {
      const std::string line = lines[typed++] + "\n";
      EXPECT_EQ(::write(terminal, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(child, &status, 0);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST(CloudTerminal, APasswordIsTypedTwiceAndNeverShown) {
  const fs::path dir = ::korvel::testing::make_unique_temp_dir("korvel_cloud_tty");
  fs::create_directories(dir);
  const std::string db = (dir / "cloud.db").string();
  const std::string password = "tall ships in harbour";

  const Typed added =
      type_at_terminal({"--db", db, "add-user", "ann@acme.test"}, {password, password});
  EXPECT_EQ(added.status, 0) << added.screen;
  EXPECT_NE(added.screen.find("New password: "), std::string::npos) << added.screen;
  EXPECT_NE(added.screen.find("The same password again: "), std::string::npos) << added.screen;
  EXPECT_NE(added.screen.find("User ann@acme.test added"), std::string::npos) << added.screen;
  EXPECT_EQ(added.screen.find(password), std::string::npos) << "echoed: " << added.screen;

  const Typed differs = type_at_terminal({"--db", db, "set-password", "ann@acme.test"},
                                         {"another long password", "another long passwork"});
  EXPECT_EQ(differs.status, 1) << differs.screen;
  EXPECT_NE(differs.screen.find("The two passwords differ. Nothing was changed."),
            std::string::npos)
      << differs.screen;
  EXPECT_EQ(differs.screen.find("another long"), std::string::npos) << differs.screen;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korvel
