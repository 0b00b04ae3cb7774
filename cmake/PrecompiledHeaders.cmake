# The library headers that most files reach (nlohmann/json, Asio and, in the
# tests, GoogleTest) cost seconds per file to parse, often more than the file
# itself; each tree parses them once per family of targets instead.
# A precompiled header serves only files compiled with the same flags and
# macros, so there is one for the core's libraries and one that every test
# program reuses. VELARO_PRECOMPILED_HEADERS=OFF builds without them, which
# shows a file that leans on them for an include of its own.
option(VELARO_PRECOMPILED_HEADERS "Parse the big library headers once per family of targets" ON)

set(velaro_library_headers
  <nlohmann/json.hpp>
  <asio/any_io_executor.hpp>
  <asio/awaitable.hpp>
  <asio/co_spawn.hpp>
  <asio/post.hpp>
  <asio/strand.hpp>
  <asio/thread_pool.hpp>
  <asio/use_awaitable.hpp>
  <chrono>
  <functional>
  <memory>
  <optional>
  <string>
  <vector>)

# velaro_use_library_headers(<target>): the core's header for a library of the core.
function(velaro_use_library_headers target)
  if(VELARO_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${velaro_library_headers})
  endif()
endfunction()

# velaro_use_test_headers(<target>): the test programs' header, built once
# with the options of the tests' own code (tests/CMakeLists.txt).
function(velaro_use_test_headers target)
  if(NOT VELARO_PRECOMPILED_HEADERS)
    return()
  endif()
  if(NOT TARGET velaro_test_headers)
    file(WRITE ${PROJECT_BINARY_DIR}/generated/test_headers.cpp "// The test programs' precompiled header is built here.\n")
    add_library(velaro_test_headers OBJECT ${PROJECT_BINARY_DIR}/generated/test_headers.cpp)
    target_link_libraries(velaro_test_headers PRIVATE velaro_core velaro_testing GTest::gtest GTest::gmock)
    target_precompile_headers(velaro_test_headers PRIVATE ${velaro_library_headers} <gtest/gtest.h> <gmock/gmock.h>)
    target_compile_options(velaro_test_headers PRIVATE -pthread ${velaro_test_code_options})
  endif()
  # The GLib family's packages compile with -pthread, which defines
  # _REENTRANT; every test program does, so that one header serves them all.
  target_compile_options(${target} PRIVATE -pthread)
  target_precompile_headers(${target} REUSE_FROM velaro_test_headers)
endfunction()
