#include "format/store/objects.hpp"

#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "base/parallel.hpp"
#include "format/hash/blake3.hpp"

namespace brevanto::store {

namespace {

constexpr std::size_t kFirstDecodeReserve = std::size_t{64} << 20;

// One compression context per thread, reused across objects: making a context costs more
// than compressing a small tile.
struct CompressContext {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  CompressContext() {
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_windowLog, 17);
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_contentSizeFlag, 0);
  }
  ~CompressContext() { ZSTD_freeCCtx(ctx); }
  CompressContext(const CompressContext&) = delete;
  CompressContext& operator=(const CompressContext&) = delete;
};

struct DecodeContext {
  ZSTD_DCtx* ctx = ZSTD_createDCtx();
  DecodeContext() = default;
  ~DecodeContext() { ZSTD_freeDCtx(ctx); }
  DecodeContext(const DecodeContext&) = delete;
  DecodeContext& operator=(const DecodeContext&) = delete;
};

FormatError zstd_failure(std::string_view entry, std::string_view why) {
  return FormatError::Corrupt(std::string(entry) + ": zstd: " + std::string(why));
}

}  // namespace

std::string tile_entry(std::string_view hash) {
  return "tiles/" + std::string(hash) + std::string(kObjectSuffix);
}
std::string blob_entry(std::string_view hash) {
  return "blobs/" + std::string(hash) + std::string(kObjectSuffix);
}

bool is_object_hash(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::uint64_t stored_object_limit(std::uint64_t raw) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t limit = raw;
  limit = raw / 8 > kMax - limit ? kMax : limit + raw / 8;
  limit = 4096 > kMax - limit ? kMax : limit + 4096;
  return limit;
}

void compress_into(std::span<const std::uint8_t> raw,
                   parallel::FunctionRef<void(std::span<const std::uint8_t>)> use) {
  thread_local CompressContext cc;
  // The frame is made in a buffer kept per thread, so that compressing many tiles costs no
  // fresh, zero-filled bound-sized block each.
  thread_local std::vector<std::uint8_t> scratch;
  const std::size_t bound = ZSTD_compressBound(raw.size());
  if (scratch.size() < bound) scratch.resize(bound);
  const std::size_t n = ZSTD_compress2(cc.ctx, scratch.data(), bound, raw.data(), raw.size());
  // The output buffer has the bound's room and the parameters are valid, so the only
  // failure left is a context that could not be allocated.
  if (ZSTD_isError(n)) throw std::bad_alloc();
  // A scratch grown for one very large payload is not kept, even when `use` throws.
  struct Trim {
    ~Trim() {
      if (scratch.size() > (std::size_t{4} << 20)) std::vector<std::uint8_t>().swap(scratch);
    }
  } trim;
  use(std::span<const std::uint8_t>(scratch.data(), n));
}

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> raw) {
  std::vector<std::uint8_t> out;
  compress_into(raw, [&](std::span<const std::uint8_t> frame) { out.assign(frame.begin(), frame.end()); });
  return out;
}

std::expected<std::vector<std::uint8_t>, FormatError> decode_frame(
    std::span<const std::uint8_t> stored, std::string_view entry, std::size_t reserve,
    std::uint64_t cap) {
  if (stored.empty()) return std::unexpected(zstd_failure(entry, "empty input, no frame"));
  thread_local DecodeContext dc;
  // The decoder's default window bound (128 MiB) stays: a frame may not make the reader
  // reserve more than that for its window, whatever it declares.
  ZSTD_DCtx_reset(dc.ctx, ZSTD_reset_session_and_parameters);

  std::vector<std::uint8_t> out;
  try {
    out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
        {reserve, kFirstDecodeReserve, cap})));
  } catch (const std::bad_alloc&) {
    return std::unexpected(FormatError::Io(IoError::with_message(
        IoKind::OutOfMemory, std::string(entry) + ": not enough memory to decode it")));
  }
  ZSTD_inBuffer in{stored.data(), stored.size(), 0};
  std::size_t produced = 0;
  for (;;) {
    if (produced == out.size()) {
      if (produced >= cap) break;  // more than the caller allows is there: stop here
      const std::uint64_t grown =
          std::min<std::uint64_t>(cap, std::max<std::uint64_t>(produced * 2, 1 << 16));
      try {
        out.resize(static_cast<std::size_t>(grown));
      } catch (const std::exception&) {
        return std::unexpected(FormatError::Io(IoError::with_message(
            IoKind::OutOfMemory, std::string(entry) + ": not enough memory to decode it")));
      }
    }
    ZSTD_outBuffer o{out.data(), out.size(), produced};
    const std::size_t r = ZSTD_decompressStream(dc.ctx, &o, &in);
    if (ZSTD_isError(r)) return std::unexpected(zstd_failure(entry, ZSTD_getErrorName(r)));
    produced = o.pos;
    if (r == 0) {
      if (in.pos != in.size)
        return std::unexpected(zstd_failure(entry, "data after the end of the frame"));
      break;
    }
    if (in.pos == in.size && o.pos < o.size)
      return std::unexpected(zstd_failure(entry, "the frame is cut short"));
  }
  out.resize(produced);
  return out;
}

std::expected<std::vector<std::uint8_t>, FormatError> decompress(
    std::span<const std::uint8_t> stored, std::uint64_t expected, std::string_view entry) {
  const std::uint64_t cap =
      expected == std::numeric_limits<std::uint64_t>::max() ? expected : expected + 1;
  auto out = decode_frame(stored, entry, static_cast<std::size_t>(std::min<std::uint64_t>(
                                             expected, kFirstDecodeReserve)),
                          cap);
  if (!out) return out;
  if (out->size() != expected)
    return std::unexpected(FormatError::Corrupt(std::string(entry) + ": expected " +
                                                std::to_string(expected) + " bytes, got " +
                                                std::to_string(out->size())));
  return out;
}

std::expected<void, FormatError> decompress_into(std::span<const std::uint8_t> stored,
                                                 std::span<std::uint8_t> out,
                                                 std::string_view entry) {
  if (stored.empty()) return std::unexpected(zstd_failure(entry, "empty input, no frame"));
  thread_local DecodeContext dc;
  ZSTD_DCtx_reset(dc.ctx, ZSTD_reset_session_and_parameters);
  ZSTD_inBuffer in{stored.data(), stored.size(), 0};
  // `out`, then one byte past it: a frame with more data than `out` takes shows it there,
  // as decode_frame's buffer of out.size() + 1 bytes would.
  std::uint8_t extra = 0;
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  bool past = false;
  for (;;) {
    if (!past && o.pos == o.size) {
      past = true;
      o = ZSTD_outBuffer{&extra, 1, 0};
    }
    const std::size_t r = ZSTD_decompressStream(dc.ctx, &o, &in);
    if (ZSTD_isError(r)) return std::unexpected(zstd_failure(entry, ZSTD_getErrorName(r)));
    if (r == 0) {
      if (in.pos != in.size)
        return std::unexpected(zstd_failure(entry, "data after the end of the frame"));
      break;
    }
    if (past && o.pos == 1) break;  // more than `out` holds: decoding stops here
    if (in.pos == in.size && o.pos < o.size)
      return std::unexpected(zstd_failure(entry, "the frame is cut short"));
  }
  const std::size_t produced = past ? out.size() + o.pos : o.pos;
  if (produced != out.size())
    return std::unexpected(FormatError::Corrupt(std::string(entry) + ": expected " +
                                                std::to_string(out.size()) + " bytes, got " +
                                                std::to_string(produced)));
  return {};
}

std::span<const std::uint8_t> Object::raw() const {
  if (const TileRef* t = std::get_if<TileRef>(&content_)) return t->data();
  const SharedBytes& b = std::get<SharedBytes>(content_);
  return b ? std::span<const std::uint8_t>(*b) : std::span<const std::uint8_t>{};
}

bool Object::matches_content_hash(std::span<const std::uint8_t> stored) const {
  const std::span<const std::uint8_t> want = raw();
  auto got = decompress(stored, want.size(), "object");
  if (!got) return false;
  // Equal bytes are an equal content hash, and a byte comparison is cheaper than hashing.
  return want.empty() || std::memcmp(got->data(), want.data(), want.size()) == 0;
}

std::expected<std::vector<std::pair<std::string, SharedBytes>>, FormatError> par_compress(
    const std::vector<std::pair<std::string, const Object*>>& items) {
  std::vector<SharedBytes> results(items.size());
  std::atomic<bool> failed{false};
  // One object per task: a tile takes long enough to pay for its hand-off, and the pool
  // balances objects of very different sizes.
  parallel::for_each_index(items.size(), 1, [&](std::size_t i) {
    if (failed.load(std::memory_order_relaxed)) return;
    try {
      results[i] = make_shared_bytes(compress(items[i].second->raw()));
    } catch (...) {
      failed.store(true, std::memory_order_relaxed);
    }
  });
  if (failed.load()) return std::unexpected(FormatError::Io("compression worker panicked"));
  std::vector<std::pair<std::string, SharedBytes>> out;
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    out.emplace_back(items[i].first, std::move(results[i]));
  return out;
}

}  // namespace brevanto::store
