#!/usr/bin/env bash
# Installs the dependencies, builds everything (with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${KESTRUNE_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DKESTRUNE_SANITIZE=ON -DKESTRUNE_TESTS=ON
cmake --build "$build"
# LeakSanitizer does not follow dynamic thread-local storage: with the GL tests' software
# rasteriser on six threads the main thread's table kept a stale slot (a module loaded at run time
# and gone again), and walking it crashed the leak checker's tracer at exit every time. Our code is
# never loaded at run time, so its thread-locals are still scanned.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# OpenAL Soft loads its JACK and PulseAudio backends and unloads them when no server answers; the
# thread-local storage they leave behind in the thread's vector crashed LeakSanitizer's tracer at
# exit in tests that open a device. Neither server runs where the tests do, so they are not tried.
export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:--jack,-pulse}
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 120
