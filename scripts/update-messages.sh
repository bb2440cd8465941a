#!/bin/sh
# Writes docs/messages.md afresh from the situations that tests/cli_messages_test.cpp
# provokes (the Linux build's words); review the difference before committing it.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake --preset linux >/dev/null
cmake --build --preset linux --target cli_tests
KYR_WRITE_MESSAGES="$top/docs/messages.md" build/linux/bin/cli_tests \
  --gtest_filter='MessageList.*' >/dev/null
git --no-pager diff --stat -- docs/messages.md
