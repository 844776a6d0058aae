// The exit statuses of korvel-cloud, the one table every command returns from.
#pragma once

namespace korvel::cloud::main {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // the command could not do what was asked
inline constexpr int kExitUsage = 2;   // the command line was wrong; usage was printed

}  // namespace korvel::cloud::main
