#include "ui/textures.hpp"

#include <algorithm>
#include <optional>

#include "base/parallel.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevanto::ui {

namespace {

// What a scan of RGBA bytes found: the first pixel with a channel above its alpha, and
// whether every alpha is full (an opaque image hides what is drawn below it).
struct PixelScan {
  std::optional<std::size_t> not_premultiplied;
  bool opaque = true;
};

// Four pixels at a time first: each pixel's alpha copied into its four bytes, a byte-wise
// maximum with it leaves the pixel unchanged only when no channel exceeds it; the alphas
// are gathered with a bitwise and. `first` is the index of data[0] among the image's
// pixels.
PixelScan scan_range(const std::uint8_t* data, std::size_t size, std::size_t first) {
  PixelScan out;
  std::size_t i = 0;
#if defined(__SSE2__)
  __m128i all = _mm_set1_epi8(-1);
  for (; i + 16 <= size; i += 16) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    __m128i a = _mm_srli_epi32(px, 24);
    a = _mm_or_si128(a, _mm_slli_epi32(a, 8));
    a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(px, a), a)) != 0xFFFF) break;
    all = _mm_and_si128(all, px);
  }
  // The alpha bytes are bytes 3, 7, 11 and 15 of the gathered lanes.
  out.opaque = (_mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_set1_epi8(-1))) & 0x8888) == 0x8888;
#endif
  for (; i + 4 <= size; i += 4) {
    const std::uint8_t a = data[i + 3];
    if (data[i] > a || data[i + 1] > a || data[i + 2] > a) {
      out.not_premultiplied = first + i / 4;
      return out;
    }
    out.opaque = out.opaque && a == 255;
  }
  return out;
}

// Pixels a task scans at least: a canvas-sized image (tens of megabytes) is read on the
// pool rather than on the window's thread alone.
constexpr std::size_t kScanGrainPixels = std::size_t{1} << 18;

// The scan of a whole image, in ranges of whole pixels on the pool when it is large: the
// first pixel found with a channel above its alpha is the first of the lowest range that
// has one, and the image is opaque when every range is, so any cut gives the serial
// scan's answer.
PixelScan scan_pixels(const std::vector<std::uint8_t>& rgba) {
  const std::size_t pixels = rgba.size() / 4;
  if (pixels <= kScanGrainPixels) return scan_range(rgba.data(), rgba.size(), 0);
  const std::size_t chunks = (pixels + kScanGrainPixels - 1) / kScanGrainPixels;
  std::vector<PixelScan> parts(chunks);
  parallel::for_each_index(chunks, 1, [&](std::size_t c) {
    const std::size_t p0 = c * kScanGrainPixels;
    const std::size_t p1 = std::min(pixels, p0 + kScanGrainPixels);
    parts[c] = scan_range(rgba.data() + p0 * 4, (p1 - p0) * 4, p0);
  });
  PixelScan out;
  for (const PixelScan& part : parts) {
    if (part.not_premultiplied) {
      out.not_premultiplied = part.not_premultiplied;
      return out;
    }
    out.opaque = out.opaque && part.opaque;
  }
  return out;
}

}  // namespace

std::expected<std::uint64_t, std::string> TextureManager::load(std::string_view name,
                                                               std::uint32_t width,
                                                               std::uint32_t height,
                                                               std::vector<std::uint8_t> rgba,
                                                               TextureFilter filter) {
  return load_shared(name, width, height, std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba)),
                     filter);
}

std::expected<std::uint64_t, std::string> TextureManager::load_shared(
    std::string_view name, std::uint32_t width, std::uint32_t height,
    std::shared_ptr<const std::vector<std::uint8_t>> pixels, TextureFilter filter) {
  static const std::vector<std::uint8_t> kNone;
  const std::vector<std::uint8_t>& rgba = pixels ? *pixels : kNone;
  if (width == 0 || height == 0 || width > max_side || height > max_side)
    return std::unexpected("texture size " + std::to_string(width) + " x " +
                           std::to_string(height) + " is outside 1.." + std::to_string(max_side));
  const std::uint64_t bytes = std::uint64_t{width} * height * 4;
  if (rgba.size() != bytes)
    return std::unexpected("texture data holds " + std::to_string(rgba.size()) +
                           " bytes, expected " + std::to_string(bytes));
  const PixelScan scan = scan_pixels(rgba);
  if (const auto bad = scan.not_premultiplied)
    return std::unexpected("texture pixel " + std::to_string(*bad) +
                           " is not premultiplied (a channel exceeds alpha)");
  auto it = std::find_if(textures_.begin(), textures_.end(),
                         [&](const auto& e) { return e.second.info.name == name; });
  std::uint64_t id;
  if (it == textures_.end()) {
    id = next_id_++;
    Entry e;
    e.info = {id, std::string(name), width, height, 0};
    textures_.emplace(id, std::move(e));
  } else {
    id = it->first;
    it->second.info.width = width;
    it->second.info.height = height;
    ++it->second.info.version;
  }
  textures_[id].filter = filter;
  delta_.set.push_back({id, width, height, std::move(pixels), filter == TextureFilter::Linear,
                        filter == TextureFilter::NearestRepeat, std::nullopt, scan.opaque});
  return id;
}

std::expected<void, std::string> TextureManager::update(std::uint64_t id, std::uint32_t x,
                                                        std::uint32_t y, std::uint32_t width,
                                                        std::uint32_t height,
                                                        std::vector<std::uint8_t> rgba) {
  return update_shared(id, x, y, width, height, std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba)));
}

std::expected<void, std::string> TextureManager::update_shared(
    std::uint64_t id, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
    std::shared_ptr<const std::vector<std::uint8_t>> pixels) {
  static const std::vector<std::uint8_t> kNone;
  const std::vector<std::uint8_t>& rgba = pixels ? *pixels : kNone;
  auto it = textures_.find(id);
  if (it == textures_.end()) return std::unexpected("unknown texture " + std::to_string(id));
  if (width == 0 || height == 0) return {};
  const TextureInfo& info = it->second.info;
  if (std::uint64_t{x} + width > info.width || std::uint64_t{y} + height > info.height)
    return std::unexpected("texture rectangle lies outside the texture");
  if (rgba.size() != std::uint64_t{width} * height * 4)
    return std::unexpected("texture data holds " + std::to_string(rgba.size()) + " bytes, expected " +
                           std::to_string(std::uint64_t{width} * height * 4));
  const PixelScan scan = scan_pixels(rgba);
  if (const auto bad = scan.not_premultiplied)
    return std::unexpected("texture pixel " + std::to_string(*bad) +
                           " is not premultiplied (a channel exceeds alpha)");
  ++it->second.info.version;
  delta_.set.push_back({id, width, height, std::move(pixels), it->second.filter == TextureFilter::Linear,
                        it->second.filter == TextureFilter::NearestRepeat, std::array<std::uint32_t, 2>{x, y},
                        scan.opaque});
  return {};
}

bool TextureManager::free(std::uint64_t id) {
  if (textures_.erase(id) == 0) return false;
  // An upload still waiting for the renderer is of no use any more.
  std::erase_if(delta_.set, [id](const TextureUpload& u) { return u.id == id; });
  delta_.free.push_back(id);
  return true;
}

std::optional<TextureInfo> TextureManager::find(std::string_view name) const {
  for (const auto& [id, e] : textures_)
    if (e.info.name == name) return e.info;
  return std::nullopt;
}

std::optional<TextureInfo> TextureManager::info(std::uint64_t id) const {
  auto it = textures_.find(id);
  if (it == textures_.end()) return std::nullopt;
  return it->second.info;
}

TexturesDelta TextureManager::take_delta() {
  return std::exchange(delta_, {});
}

}  // namespace brevanto::ui
