#!/usr/bin/env bash
# The commands of the README:
#   ./tsurf.sh run      install what is missing, build Release and start tsurf
#   ./tsurf.sh test     install what is missing, build and run every test
#   ./tsurf.sh package  install what is missing, build Release and make the Debian package
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ qt6-base-dev libgtest-dev libbenchmark-dev libpng-dev
          xvfb xdotool x11-apps clang libclang-rt-14-dev fonts-dejavu-core
          libcli11-dev nlohmann-json3-dev lib3mf-dev libminizip-dev admesh libwebp-dev libgif-dev webp pkg-config
          librsvg2-bin desktop-file-utils groff-base dpkg-dev clang-format)

install_missing() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build
}

# Runs a command and says how long it took, so that CI's log shows where its time goes.
timed() {
  local name="$1" start=$SECONDS
  shift
  "$@"
  echo "$name: $((SECONDS - start)) s"
}

case "${1:-}" in
  run)
    install_missing
    build
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      echo "tsurf is built (build/tsurf) but there is no display to show it on (DISPLAY is not set)." >&2
      echo "Start it from a desktop session, or render headless: build/tsurf-render -o picture.png" >&2
      exit 1
    fi
    exec build/tsurf
    ;;
  test)
    install_missing
    cores="$(nproc)"
    # The tree stays in the one format of .clang-format; a file that drifts fails the run.
    git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --dry-run --Werror
    timed "Release build" build
    timed "Release suite" ctest --test-dir build --output-on-failure -j"$cores"
    # The same suite, the desktop's included, built by clang with the address and
    # undefined-behaviour sanitizers, and in the same build the fuzz targets: any report
    # fails the run.
    CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTSURF_SANITIZE=ON -DTSURF_FUZZ=ON -DTSURF_BENCH=OFF >/dev/null
    timed "AddressSanitizer build" cmake --build build-asan
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
      timed "AddressSanitizer suite" ctest --test-dir build-asan --output-on-failure -j"$cores"
    # A short bounded fuzzing of every target; longer runs: fuzz/run.sh SECONDS.
    timed "fuzzing" fuzz/run.sh "${TSURF_FUZZ_SECONDS:-30}" build-asan
    # The suite without the desktop under ThreadSanitizer, for the work shared between the
    # cores and the run's threads: any race fails the run. Without address randomisation
    # (setarch -R), since clang 14's ThreadSanitizer cannot lay out its shadow memory under
    # the wider randomisation of newer kernels (vm.mmap_rnd_bits above 28).
    CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTSURF_SANITIZE=thread -DTSURF_GUI=OFF -DTSURF_BENCH=OFF >/dev/null
    timed "ThreadSanitizer build" cmake --build build-tsan
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
      timed "ThreadSanitizer suite" setarch "$(uname -m)" -R \
      ctest --test-dir build-tsan --output-on-failure -j"$cores"
    ;;
  package)
    install_missing
    build
    # Dependencies from dpkg-shlibdeps; the package lands in build/package.
    cpack --config build/CPackConfig.cmake
    ls build/package/*.deb
    ;;
  *)
    echo "usage: $0 run|test|package" >&2
    exit 2
    ;;
esac
