#pragma once
// Icon images in the form a StatusNotifier host reads from IconPixmap:
// 32-bit ARGB pixels, each in network byte order (A, R, G, B bytes).

#include <cstdint>
#include <span>
#include <vector>

#include "support/result.hpp"

namespace velaro {

struct StatusNotifierPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;  // width * height * 4 bytes, rows top to bottom
};

// An image kept the way GdkPixbuf keeps it: `height` rows `rowstride` bytes
// apart, each pixel R, G, B and, with four `channels`, A (not premultiplied).
// The last row may end right after its pixels, without the row padding.
struct RgbImage {
  std::span<const std::uint8_t> bytes;
  int width = 0;
  int height = 0;
  int rowstride = 0;
  int channels = 4;
};

Result<StatusNotifierPixmap> to_status_notifier_pixmap(const RgbImage& image);

}  // namespace velaro
