/*
 * Repacks RGB or RGBA rows into tightly packed ARGB bytes, after checking that the sizes fit the
 * data.
 */
#include "platform/linux/tray/status_notifier_pixmap.hpp"

#include <cstddef>

namespace velaro {

Result<StatusNotifierPixmap> to_status_notifier_pixmap(const RgbImage& image) {
  // Comes before the casts, where a negative size would turn huge, and keeps height - 1 from
  // wrapping.
  if (image.width <= 0 || image.height <= 0) return fail("an icon image has no pixels");
  if (image.channels != 3 && image.channels != 4) return fail("an icon image needs 3 or 4 channels");
  const auto width = static_cast<std::size_t>(image.width);
  const auto height = static_cast<std::size_t>(image.height);
  const auto channels = static_cast<std::size_t>(image.channels);
  const auto rowstride = static_cast<std::size_t>(image.rowstride);
  if (rowstride < width * channels) return fail("an icon image's rows overlap");
  // The last row counts without padding: 2x2 pixels, 3 channels and a rowstride of 8 need 8 + 6 =
  // 14 bytes.
  if (image.bytes.size() < (height - 1) * rowstride + width * channels) return fail("an icon image is cut short");

  StatusNotifierPixmap pixmap{image.width, image.height, {}};
  pixmap.argb.reserve(width * height * 4);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* pixel = image.bytes.data() + y * rowstride;
    for (std::size_t x = 0; x < width; ++x, pixel += channels) {
      // Without an alpha channel the pixel is opaque.
      pixmap.argb.push_back(channels == 4 ? pixel[3] : 0xff);
      pixmap.argb.push_back(pixel[0]);
      pixmap.argb.push_back(pixel[1]);
      pixmap.argb.push_back(pixel[2]);
    }
  }
  return pixmap;
}

}  // namespace velaro
