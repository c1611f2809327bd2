# Sourced by the build and test scripts: the project's root, and use_mode,
# which sets the build folder and the CMake options of the build mode it is
# given. Nothing here reads the sourcing script's own arguments.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# use_mode plain|--sanitize|--tsan|--fuzz
use_mode() {
  mode=$1
  case "$mode" in
    plain)      build_dir=$root/build;          cmake_options=() ;;
    --sanitize) build_dir=$root/build-sanitize; cmake_options=(-DUPDATER_SANITIZE=address,undefined -DUPDATER_BUILD_APP=OFF) ;;
    --tsan)     build_dir=$root/build-tsan;     cmake_options=(-DUPDATER_SANITIZE=thread -DUPDATER_BUILD_APP=OFF) ;;
    --fuzz)     build_dir=$root/build-fuzz;     cmake_options=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                  -DUPDATER_FUZZ=ON -DUPDATER_SANITIZE=fuzzer-no-link,address,undefined
                  -DUPDATER_BUILD_APP=OFF -DUPDATER_BUILD_TESTS=OFF) ;;
    *) echo "usage: $(basename "$0") [--sanitize|--tsan|--fuzz]" >&2; exit 2 ;;
  esac
}
