#include "format/manifest/convert.hpp"

#include <cstring>
#include <string>

#include "color/pixel.hpp"

namespace brevanto::convert {

namespace {

constexpr std::size_t kTilePixels = 256 * 256;

// 0..15 for an ASCII hex digit of either case, -1 otherwise.
int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool tile_coord_in_range(std::int32_t v) { return v >= kMinTileCoord && v <= kMaxTileCoord; }

// "(tx, ty)" in decimal.
std::string coord_text(const manifest::TileRef& r) {
  return "(" + std::to_string(r.tx) + ", " + std::to_string(r.ty) + ")";
}

}  // namespace

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, FormatError> unhex(std::string_view text) {
  auto bad = [&] { return std::unexpected(FormatError::Corrupt("bad hex `" + std::string(text) + "`")); };
  if (text.size() % 2 != 0) return bad();
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_digit_value(text[i]);
    const int lo = hex_digit_value(text[i + 1]);
    if (hi < 0 || lo < 0) return bad();
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

std::expected<std::array<std::uint8_t, 4>, FormatError> key4(std::string_view text) {
  auto bytes = unhex(text);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (bytes->size() != 4)
    return std::unexpected(FormatError::Corrupt("bad 4-byte key `" + std::string(text) + "`"));
  return std::array<std::uint8_t, 4>{(*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]};
}

manifest::SurfaceM surface_m(const Surface& surface, Sink& sink) {
  manifest::SurfaceM m;
  m.format = surface.format;
  // The default pixel read as samples and encoded again, which reproduces its bytes.
  std::vector<std::uint8_t> pixel(surface.format.bytes_per_pixel());
  const std::vector<float> samples = surface.default_pixel();
  encode_pixel(surface.format, samples, pixel);
  m.default_ = hex(pixel);
  m.tiles.reserve(surface.tiles.size());
  for (const auto& [coord, tile] : surface.tiles)
    m.tiles.push_back({coord.x, coord.y, sink.tile(surface.format, tile)});
  return m;
}

std::expected<::brevanto::TileRef, FormatError> Loader::tile(const std::string& name,
                                                             std::size_t bytes) {
  auto key = std::make_pair(name, bytes);
  if (auto it = tiles_.find(key); it != tiles_.end()) return it->second;
  auto data = fetch_.tile(name, bytes);
  if (!data) return std::unexpected(std::move(data.error()));
  if (data->size() != bytes)  // a fetch that breaks its contract still stores no odd tile
    return std::unexpected(FormatError::Corrupt(name + ": expected " + std::to_string(bytes) +
                                               " bytes, got " + std::to_string(data->size())));
  auto t = ::brevanto::TileRef::try_zeroed(bytes);
  if (!t) return std::unexpected(FormatError::LimitExceeded(t.error().message()));
  auto out = t->make_mut();
  std::memcpy(out.data(), data->data(), bytes);
  tiles_.emplace(std::move(key), *t);
  return std::move(*t);
}

std::expected<Surface, FormatError> Loader::surface(const manifest::SurfaceM& m) {
  auto pixel = unhex(m.default_);
  if (!pixel) return std::unexpected(std::move(pixel.error()));
  const std::size_t pixel_bytes = m.format.bytes_per_pixel();
  if (pixel->size() != pixel_bytes)
    return std::unexpected(FormatError::Corrupt("default pixel has wrong size for its format"));
  std::vector<float> samples(m.format.channels());
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = read_sample(*pixel, m.format.sample, i);
  Surface s = Surface::with_default(m.format, samples);
  const std::size_t tile_bytes = kTilePixels * pixel_bytes;
  for (const manifest::TileRef& r : m.tiles) {
    if (!tile_coord_in_range(r.tx) || !tile_coord_in_range(r.ty))
      return std::unexpected(FormatError::Corrupt("tile " + coord_text(r) +
                                                 " is outside the coordinate range"));
    const TileCoord c{r.tx, r.ty};
    if (s.tiles.contains(c))
      return std::unexpected(
          FormatError::Corrupt("duplicate tile " + coord_text(r)));
    auto t = tile(r.hash, tile_bytes);
    if (!t) return std::unexpected(std::move(t.error()));
    s.put_tile(c, std::move(*t));
  }
  return s;
}

std::expected<std::optional<Surface>, FormatError> Loader::opt_surface(
    const std::optional<manifest::SurfaceM>& m) {
  if (!m) return std::optional<Surface>{};
  auto s = surface(*m);
  if (!s) return std::unexpected(std::move(s.error()));
  return std::optional<Surface>{std::move(*s)};
}

std::uint64_t Loader::assign_id(std::uint64_t stored) {
  if (keep_ids && stored >= reserved_lo_ && stored < reserved_hi_ &&
      claimed_.insert(stored).second)
    return stored;
  return take_next_id();
}

}  // namespace brevanto::convert
