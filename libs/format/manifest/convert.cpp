#include "format/manifest/convert.hpp"

#include <atomic>
#include <cstring>
#include <optional>
#include <string>

#include "base/parallel.hpp"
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

std::expected<void, FormatError> Fetch::admit_tile(std::string_view, std::size_t) {
  return {};
}

std::expected<void, FormatError> Fetch::tile_into(std::string_view name,
                                                  std::span<std::uint8_t> out) {
  auto data = tile(name, out.size());
  if (!data) return std::unexpected(std::move(data.error()));
  if (data->size() != out.size())  // a fetch that breaks its contract still stores no odd tile
    return std::unexpected(FormatError::Corrupt(std::string(name) + ": expected " +
                                                std::to_string(out.size()) + " bytes, got " +
                                                std::to_string(data->size())));
  if (!out.empty()) std::memcpy(out.data(), data->data(), out.size());
  return {};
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

  // The surface's tiles not made earlier in this load, in reference order: admitted and
  // given storage here, read together below. Tiles made earlier are shared as they are.
  struct Pending {
    const std::string* name;
    std::span<std::uint8_t> out;
  };
  std::vector<Pending> pending;
  std::vector<std::pair<std::string, std::size_t>> pending_keys;
  // Reads the pending tiles; the failure of the first in reference order, if any, as a
  // load reading them one by one would report it. A failed load keeps none of them.
  auto read_pending = [&]() -> std::expected<void, FormatError> {
    std::vector<std::optional<FormatError>> errors(pending.size());
    // The lowest failing index met so far: tiles after it need not be read, but every tile
    // before it must be, since one of them may fail too and then its failure is the one
    // to report.
    std::atomic<std::size_t> first_failure{pending.size()};
    auto read_one = [&](std::size_t i) {
      if (i > first_failure.load(std::memory_order_relaxed)) return;
      auto r = fetch_.tile_into(*pending[i].name, pending[i].out);
      if (r) return;
      errors[i] = std::move(r.error());
      std::size_t seen = first_failure.load(std::memory_order_relaxed);
      while (i < seen && !first_failure.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
      }
    };
    if (fetch_.concurrent_tiles()) {
      parallel::for_each_index(pending.size(), 1, read_one);
    } else {
      for (std::size_t i = 0; i < pending.size(); ++i) read_one(i);
    }
    for (std::size_t i = 0; i < errors.size(); ++i) {
      if (!errors[i]) continue;
      // The tiles before the failing one are whole and stay made, as in a load reading
      // one after another; the failing one and those after it are not made.
      for (std::size_t k = i; k < pending_keys.size(); ++k) tiles_.erase(pending_keys[k]);
      return std::unexpected(std::move(*errors[i]));
    }
    return {};
  };
  // A failure met while walking the references comes after the pending tiles' own.
  auto fail = [&](FormatError error) -> std::unexpected<FormatError> {
    if (auto r = read_pending(); !r) return std::unexpected(std::move(r.error()));
    return std::unexpected(std::move(error));
  };

  for (const manifest::TileRef& r : m.tiles) {
    if (!tile_coord_in_range(r.tx) || !tile_coord_in_range(r.ty))
      return fail(FormatError::Corrupt("tile " + coord_text(r) +
                                       " is outside the coordinate range"));
    const TileCoord c{r.tx, r.ty};
    if (s.tiles.contains(c)) return fail(FormatError::Corrupt("duplicate tile " + coord_text(r)));
    auto key = std::make_pair(r.hash, tile_bytes);
    if (auto it = tiles_.find(key); it != tiles_.end()) {
      s.put_tile(c, it->second);
      continue;
    }
    if (auto admitted = fetch_.admit_tile(r.hash, tile_bytes); !admitted)
      return fail(std::move(admitted.error()));
    auto t = ::brevanto::TileRef::try_uninitialized(tile_bytes);
    if (!t) return fail(FormatError::LimitExceeded(t.error().message()));
    // The new block is held here alone and unobserved, so make_mut hands out its own
    // storage; it is filled before the surface is returned, so no one reads it earlier.
    pending.push_back({&r.hash, t->make_mut()});
    pending_keys.push_back(key);
    tiles_.emplace(std::move(key), *t);
    s.put_tile(c, std::move(*t));
  }
  if (auto done = read_pending(); !done) return std::unexpected(std::move(done.error()));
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
