#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// From the editor's pixels to the saved thumbnail: size, downscale, content test, PNG, atomic write.
namespace orvo_glimpser {

struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * 4 bytes per row
};

struct ThumbnailSize {
  int width = 0;
  int height = 0;
};

// At most 640 pixels wide, the aspect kept (halves rounded away from zero); "editor aspect ratio is
// outside thumbnail limits" when the height would pass 4096.
ThumbnailSize thumbnailSize(double width, double height);

// An area-average downscale (or a plain copy at the same size) of the source into width x height.
Bitmap scaledTo(const Bitmap& source, int width, int height);

// Most sampled pixels opaque, and their luminance not uniform.
bool hasContent(const Bitmap& bitmap, int width, int height);

constexpr std::size_t kPngLimit = 4194304;
using PngEncoder = std::function<std::optional<std::vector<std::uint8_t>>(const Bitmap&)>;
std::optional<std::vector<std::uint8_t>> encodePng(const Bitmap& bitmap);
// The PNG, or "editor PNG is unavailable or too large".
std::vector<std::uint8_t> pngOf(const Bitmap& bitmap, const PngEncoder& encoder = encodePng);

// Writes beside the target and renames over it; "cannot save editor thumbnail" on any failure.
void writeAtomically(const std::string& path, const std::vector<std::uint8_t>& data);

}  // namespace orvo_glimpser
