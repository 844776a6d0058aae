#!/usr/bin/env bash
# The lock rules the compiler checks: the product (libraries and commands, no tests) built
# with clang and -Wthread-safety as errors (the clang preset, on clang 16: Debian's default
# clang 14 cannot compile std::source_location; ccache keeps it cheap). First a small file
# that reads a guarded member without its mutex must fail to compile with the same flags, and
# its corrected form must compile, so a flag the compiler ignores cannot pass unseen. Closes
# with "thread-safety: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/ci.d/lib/checks.sh
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1
jobs=${KORVEL_JOBS:-2}
flags=(-std=c++20 -fsyntax-only -Wthread-safety -Werror=thread-safety -Isrc)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

probe() {  # probe LOCKED: a counter read with or without its mutex held
  cat <<CPP
#include "core/thread_annotations.h"
class Counter {
 public:
  int read() {
    $([ "$1" = locked ] && echo "korvel::core::MutexLock lock(mutex_);")
    return value_;
  }
 private:
  korvel::core::Mutex mutex_;
  int value_ GUARDED_BY(mutex_) = 0;
};
int main() { return Counter().read(); }
CPP
}
probe unlocked >"$tmp/unlocked.cpp"
probe locked >"$tmp/locked.cpp"
refuses_unlocked() {
  ! clang++-16 "${flags[@]}" "$tmp/unlocked.cpp" 2>"$tmp/unlocked.err" &&
    grep -q "requires holding mutex 'mutex_'" "$tmp/unlocked.err"
}
check "a guarded read without its mutex does not compile" refuses_unlocked
check "the same read under MutexLock compiles" clang++-16 "${flags[@]}" "$tmp/locked.cpp"

build_clang() {
  cmake --preset clang >/dev/null && cmake --build --preset clang -j "$jobs"
}
check "the product builds with clang and -Werror=thread-safety" build_clang

# Every Windows file, annotated or not, through the same analysis against the MinGW headers
# (syntax only: nothing is linked), so a lock added to one without its annotations fails too.
mingw_cxx=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ 2>/dev/null | tail -n 1)
windows_flags=("${flags[@]}" --target=x86_64-w64-mingw32 -D_WIN32_WINNT=0x0A00 -DUNICODE
  -D_UNICODE -isystem build/clang/third_party_include -isystem "$mingw_cxx"
  -isystem "$mingw_cxx/x86_64-w64-mingw32" -isystem /usr/x86_64-w64-mingw32/include -I.)
mapfile -t windows_files < <(git ls-files 'src/*_win32.cpp' 'src/*/win32/*.cpp' \
  'services/*_win32.cpp')
for f in "${windows_files[@]}"; do
  check "$f under the lock rules (MinGW headers)" clang++-16 "${windows_flags[@]}" "$f"
done

echo "thread-safety: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
