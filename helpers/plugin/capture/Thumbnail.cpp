/*
 * Turns packed RGBA pixels into a PNG of limited size and puts it on disk in one step. The
 * functions share no state: each works only on its arguments. Failures that must end the capture
 * go through require or fail with a fixed message, while scaledTo and hasContent answer empty
 * dimensions with a blank bitmap or false. In glimpser, the parent's save calls writeAtomically on
 * the bytes its child reported.
 */
#include "plugin/capture/Thumbnail.hpp"

#include "plugin/capture/Capture.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace orvo_glimpser {

ThumbnailSize thumbnailSize(double width, double height) {
  // The cap at 1 keeps narrow editors at their own size: 1280 x 800 scales by 0.5 to 640 x 400,
  // while 300 x 200 stays as it is.
  double scale = std::min(640.0 / width, 1.0);
  long h = std::lround(height * scale);
  require(h <= 4096, "editor aspect ratio is outside thumbnail limits");
  return {int(std::lround(width * scale)), int(h)};
}

Bitmap scaledTo(const Bitmap& source, int width, int height) {
  Bitmap out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  if (source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0) return out;
  double sx = double(source.width) / width;
  double sy = double(source.height) / height;
  for (int y = 0; y < height; ++y) {
    int y0 = int(y * sy);
    // The bounds round outward, so a partly covered source row counts in full and neighbours may
    // share it: from 1000 to 640 the step is 1.5625, index 0 averages 0 to 1 and index 1 averages
    // 1 to 3. At least one row is taken, so n below is never zero.
    int y1 = std::max(y0 + 1, std::min(source.height, int(std::ceil((y + 1) * sy))));
    for (int x = 0; x < width; ++x) {
      int x0 = int(x * sx);
      int x1 = std::max(x0 + 1, std::min(source.width, int(std::ceil((x + 1) * sx))));
      unsigned long sum[4] = {0, 0, 0, 0};
      for (int yy = y0; yy < y1; ++yy) {
        const std::uint8_t* row = source.rgba.data() + (std::size_t(yy) * source.width + x0) * 4;
        for (int xx = x0; xx < x1; ++xx, row += 4)
          for (int c = 0; c < 4; ++c) sum[c] += row[c];
      }
      unsigned long n = unsigned(y1 - y0) * unsigned(x1 - x0);
      std::uint8_t* px = out.rgba.data() + (std::size_t(y) * width + x) * 4;
      // Half the divisor is added to round to nearest: a sum of 5 over 2 pixels gives 3, not 2.
      for (int c = 0; c < 4; ++c) px[c] = std::uint8_t((sum[c] + n / 2) / n);
    }
  }
  return out;
}

bool hasContent(const Bitmap& bitmap, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  int colStep = std::max(1, width / 64);
  int rowStep = std::max(1, height / 64);
  double n = 0, opaque = 0, sum = 0, squares = 0;
  for (int y = 0; y < height; y += rowStep) {
    for (int x = 0; x < width; x += colStep) {
      double r = 0, g = 0, b = 0, a = 0;
      // A sample outside the bitmap still counts, as transparent black, so a bitmap smaller than
      // the stated size loses opacity.
      if (y < bitmap.height && x < bitmap.width) {
        const std::uint8_t* px = bitmap.rgba.data() + (std::size_t(y) * bitmap.width + x) * 4;
        r = px[0] / 255.0, g = px[1] / 255.0, b = px[2] / 255.0, a = px[3] / 255.0;
      }
      n += 1;
      if (a > 0.8) opaque += 1;
      double luminance = (r + g + b) * 85;
      sum += luminance;
      squares += luminance * luminance;
    }
  }
  double mean = sum / n;
  // The second test is the variance on a 0 to 255 scale, so the deviation must exceed 3: samples
  // split evenly between 100 and 106 give exactly 9 and fail, 100 and 108 give 16 and pass.
  return opaque > 0.8 * n && squares / n - mean * mean > 9;
}

std::optional<std::vector<std::uint8_t>> encodePng(const Bitmap& bitmap) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(bitmap.width);
  image.height = png_uint_32(bitmap.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer, libpng only reports the size needed; the second call does the writing.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, bitmap.rgba.data(), 0, nullptr))
    return std::nullopt;
  std::vector<std::uint8_t> data(size);
  if (!png_image_write_to_memory(&image, data.data(), &size, 0, bitmap.rgba.data(), 0, nullptr))
    return std::nullopt;
  data.resize(size);
  return data;
}

std::vector<std::uint8_t> pngOf(const Bitmap& bitmap, const PngEncoder& encoder) {
  auto data = encoder(bitmap);
  require(data && !data->empty() && data->size() <= kPngLimit,
          "editor PNG is unavailable or too large");
  return std::move(*data);
}

void writeAtomically(const std::string& path, const std::vector<std::uint8_t>& data) {
  // The temporary file shares the target's folder, so the rename stays within one file system and
  // replaces the target whole.
  std::string temporary = path + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  require(fd >= 0, "cannot save editor thumbnail");
  // mkstemp creates the file for its owner alone; this makes it readable to others.
  bool ok = fchmod(fd, 0644) == 0;
  for (std::size_t done = 0; ok && done < data.size();) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += std::size_t(n);
  }
  // close comes first in the expression so that the descriptor is released even after a failed
  // write.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    fail("cannot save editor thumbnail");
  }
}

}  // namespace orvo_glimpser
