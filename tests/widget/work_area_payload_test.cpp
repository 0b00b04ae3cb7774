/*
 * JSON texts are parsed and handed to read_work_area_payload, whose result is either a reading or
 * an error message. A successful reading may itself be empty, which is how a top-level null comes
 * back. The first test covers accepted shapes, the second the exact message for each rejected one,
 * with the path to the value at fault.
 */
#include "widget/work_area_payload.hpp"

#include <gtest/gtest.h>

#include "testing/geometry_printing.hpp"

namespace velaro {
namespace {

// Objects are matched by key, so order is free and extra keys such as scale or z are ignored.
// Arrays go by place: position before size, x before y, width before height.
TEST(WorkAreaPayload, ReadsObjectsOrArraysInKeyOrder) {
  struct Case {
    const char* json;
    std::optional<WorkAreaPayload> expected;
  } cases[] = {
      {"null", std::nullopt},
      {R"({"position":{"x":0,"y":0},"size":{"width":1920,"height":1040}})", WorkAreaPayload{{0, 0}, {1920, 1040}}},
      {R"([[-1920,-40],[1920,1040]])", WorkAreaPayload{{-1920, -40}, {1920, 1040}}},
      {R"({"position":[10,20],"size":{"height":2,"width":1}})", WorkAreaPayload{{10, 20}, {1, 2}}},
      {R"([{"y":2,"x":1},[3,4]])", WorkAreaPayload{{1, 2}, {3, 4}}},
      {R"({"scale":2,"position":{"x":0,"y":0,"z":9},"size":{"width":1,"height":1}})", WorkAreaPayload{{0, 0}, {1, 1}}},
      {R"([[-2147483648,2147483647],[0,4294967295]])", WorkAreaPayload{{-2147483648, 2147483647}, {0, 4294967295u}}},
  };
  for (const auto& c : cases) {
    const auto read = read_work_area_payload(nlohmann::json::parse(c.json));
    // This tests the outer result, so the null row passes here and its empty optional is compared
    // below. The error is read only on failure, when there is one.
    ASSERT_TRUE(read) << c.json << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.json;
  }
}

// Null is refused inside the payload though accepted at the top, and arrays need exactly two
// values. Numbers must be JSON integers: 10.0 fails despite its whole value, and 4294967296 is one
// past the unsigned range.
TEST(WorkAreaPayload, RejectsMissingValuesAndWrongTypesByName) {
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"size":{"width":1,"height":1}})", "missing key workArea.position"},
      {R"({"position":{"x":0},"size":{"width":1,"height":1}})", "missing key workArea.position.y"},
      {R"({"position":{"x":0,"y":0},"size":{"width":1}})", "missing key workArea.size.height"},
      {R"({"position":{"x":"0","y":0},"size":{"width":1,"height":1}})",
       "workArea.position.x must be a whole number from -2147483648 to 2147483647"},
      {R"({"position":{"x":0,"y":2147483648},"size":{"width":1,"height":1}})",
       "workArea.position.y must be a whole number from -2147483648 to 2147483647"},
      {R"({"position":{"x":0,"y":0},"size":{"width":-1,"height":1}})",
       "workArea.size.width must be a whole number from 0 to 4294967295"},
      {R"({"position":{"x":0,"y":0},"size":{"width":1,"height":1.5}})",
       "workArea.size.height must be a whole number from 0 to 4294967295"},
      {R"({"position":{"x":0,"y":0},"size":{"width":1,"height":10.0}})",
       "workArea.size.height must be a whole number from 0 to 4294967295"},
      {R"({"position":{"x":0,"y":0},"size":{"width":4294967296,"height":1}})",
       "workArea.size.width must be a whole number from 0 to 4294967295"},
      {R"({"position":null,"size":{"width":1,"height":1}})", "workArea.position must be an object or an array"},
      {R"([[0,0]])", "workArea must hold 2 values"},
      {R"([[0,0,0],[1,1]])", "workArea.position must hold 2 values"},
      {R"("0,0,1920,1040")", "workArea must be an object or an array"},
      {"true", "workArea must be an object or an array"},
  };
  for (const auto& c : cases) {
    const auto read = read_work_area_payload(nlohmann::json::parse(c.json));
    // An unexpected success ends the test here, before error() is called on a result that holds
    // none.
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error(), c.message) << c.json;
  }
}

}  // namespace
}  // namespace velaro
