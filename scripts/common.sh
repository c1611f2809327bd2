# Sourced by the build and test scripts: the build mode named by the first
# argument sets the build folder and the CMake options.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=${1:-plain}
case "$mode" in
  plain)      build_dir=$root/build;          cmake_options=() ;;
  --sanitize) build_dir=$root/build-sanitize; cmake_options=(-DUPDATER_SANITIZE=address,undefined -DUPDATER_BUILD_APP=OFF) ;;
  --tsan)     build_dir=$root/build-tsan;     cmake_options=(-DUPDATER_SANITIZE=thread -DUPDATER_BUILD_APP=OFF) ;;
  --fuzz)     build_dir=$root/build-fuzz;     cmake_options=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                -DUPDATER_FUZZ=ON -DUPDATER_SANITIZE=fuzzer-no-link,address,undefined
                -DUPDATER_BUILD_APP=OFF -DUPDATER_BUILD_TESTS=OFF) ;;
  *) echo "usage: $(basename "$0") [--sanitize|--tsan|--fuzz]" >&2; exit 2 ;;
esac
