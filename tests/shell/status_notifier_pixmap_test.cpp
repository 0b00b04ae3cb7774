/*
 * Checks how rows of image bytes become the ARGB bytes of a status notifier pixmap. One table
 * compares small images byte for byte with the expected output; the other gives sizes that do not
 * fit together and expects no pixmap.
 */
#include "platform/linux/tray/status_notifier_pixmap.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(StatusNotifierPixmapTest, PixelsBecomeArgbInNetworkOrder) {
  struct Case {
    const char* name;
    Bytes bytes;
    int width, height, rowstride, channels;
    Bytes expected;
  };
  const Case cases[] = {
      {"half-transparent red", {0xff, 0x00, 0x00, 0x80}, 1, 1, 4, 4, {0x80, 0xff, 0x00, 0x00}},
      {"no alpha channel is opaque", {0x10, 0x20, 0x30}, 1, 1, 3, 3, {0xff, 0x10, 0x20, 0x30}},
      // Rows padded to 8 bytes; the padding never becomes a pixel, and the
      // last row ends without it.
      {"padded rows",
       {1, 2, 3, 4, 5, 6, 0xee, 0xee, 7, 8, 9, 10, 11, 12},
       2,
       2,
       8,
       3,
       {0xff, 1, 2, 3, 0xff, 4, 5, 6, 0xff, 7, 8, 9, 0xff, 10, 11, 12}},
  };
  for (const Case& c : cases) {
    const auto pixmap = to_status_notifier_pixmap({c.bytes, c.width, c.height, c.rowstride, c.channels});
    // An assertion, because the lines below dereference the result.
    ASSERT_TRUE(pixmap) << c.name;
    EXPECT_EQ(pixmap->width, c.width) << c.name;
    EXPECT_EQ(pixmap->height, c.height) << c.name;
    EXPECT_EQ(pixmap->argb, c.expected) << c.name;
  }
}

TEST(StatusNotifierPixmapTest, ImagesThatDoNotHoldTheirPixelsAreRefused) {
  struct Case {
    const char* name;
    std::size_t size;
    int width, height, rowstride, channels;
  };
  // Four pixels of 4 channels take 16 bytes, so two rows need 32: the first case has 31, the
  // second a rowstride of 15. The 64-byte buffers have room to spare, which leaves the geometry or
  // the channel count as the cause.
  const Case cases[] = {
      {"cut short", 4 * 4 * 2 - 1, 4, 2, 16, 4},
      {"rows overlap", 64, 4, 2, 15, 4},
      {"no pixels", 64, 0, 2, 16, 4},
      {"two channels", 64, 4, 2, 16, 2},
  };
  for (const Case& c : cases) {
    const Bytes bytes(c.size, 0);
    EXPECT_FALSE(to_status_notifier_pixmap({bytes, c.width, c.height, c.rowstride, c.channels})) << c.name;
  }
}

}  // namespace
}  // namespace velaro
