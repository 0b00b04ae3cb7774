# The sanitizer trees' folders and options, read by scripts/test.sh and
# scripts/fuzz.sh so that both configure each tree alike (a tree configured
# two ways would be configured again, and rebuilt, at every switch).
# AddressSanitizer + UBSan: clang, every test program (the shell's bus tests
# too) and the fuzz targets on the same instrumented core. ThreadSanitizer:
# g++, the programs whose tests run threads.
# Both are unity builds (about half the compiling).
# shellcheck disable=SC2034
asan_tree=(build-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELARO_SANITIZE=address
  -DVELARO_FUZZ=ON -DVELARO_BUILD_SHELL=ON -DCMAKE_UNITY_BUILD=ON)
tsan_tree=(build-tsan -DVELARO_SANITIZE=thread -DVELARO_BUILD_SHELL=ON -DCMAKE_UNITY_BUILD=ON)
