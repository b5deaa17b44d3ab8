#!/usr/bin/env bash
# Builds the tests labelled tsan with ThreadSanitizer and runs them (`ctest -L tsan`): the
# threaded parts, the task master, its fetchers and gatherer, the run frame and the headless
# run, the HTTP client, the keyword search's background work, the desktop window with its
# runs, the automatic runs, the daemon, the link-scanning crawler and the fetchers'
# concurrent downloads. A test takes the label with TSAN in tests/*/CMakeLists.txt; only
# those targets (tsan_tests) are built here. scripts/test.sh runs it after the ASan suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
JOBS=${JOBS:-2}
cmake --preset tsan
cmake --build build/tsan -j "$JOBS" --target tsan_tests
# QProcess starts the desktop's opener with a vfork-like clone that shares the parent's
# memory, so ThreadSanitizer's "forked child" mark lands in the parent too; die_after_fork=0
# keeps the test process alive past it (the child only execs).
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$PWD/tests/tsan.supp"
ctest --test-dir build/tsan -L '^tsan$' --output-on-failure -j "$JOBS"
echo "== ThreadSanitizer found nothing"
