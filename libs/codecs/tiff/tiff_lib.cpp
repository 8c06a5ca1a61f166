// The TIFF library's side of decoding: the patched reader it reads the file through, the
// decoder made on it with the decode limits, and the mapping of its errors.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "codecs/tiff/tiff_internal.hpp"

namespace brevanto::codecs::tiff {

// For v = 0x0102 and n = 2 the result is 02 01 in little-endian order and 01 02 in big-endian;
// higher bytes of v are dropped.
std::vector<std::uint8_t> patch_bytes(std::uint64_t v, unsigned n, bool little_endian) {
  std::vector<std::uint8_t> out(n);
  for (unsigned i = 0; i < n; ++i) {
    const auto b = static_cast<std::uint8_t>(v >> (8 * i));
    out[little_endian ? i : n - 1 - i] = b;
  }
  return out;
}

// Copies the file's bytes first and then overwrites the parts that patches cover. Patches cannot
// lengthen the file, as only the m bytes really read are open to them.
std::size_t Patched::read(std::span<std::uint8_t> out) {
  if (position >= bytes.size()) {
    if (!out.empty()) hit_end = true;
    return 0;
  }
  const std::uint64_t m = std::min<std::uint64_t>(out.size(), bytes.size() - position);
  if (m < out.size()) hit_end = true;
  std::memcpy(out.data(), bytes.data() + position, static_cast<std::size_t>(m));
  const std::uint64_t end = position + m;
  for (const Patch& p : patches) {
    const std::uint64_t p_end = p.offset + p.bytes.size();
    // Clips the patch to the range just read. Reading 10 bytes from 100 with a 4-byte patch at 108
    // gives lo 108 and hi 110, so only its first two bytes are used.
    const std::uint64_t lo = std::max(p.offset, position), hi = std::min(p_end, end);
    for (std::uint64_t at = lo; at < hi; ++at) out[at - position] = p.bytes[at - p.offset];
  }
  position = end < position ? UINT64_MAX : end;
  return static_cast<std::size_t>(m);
}

// On failure the bytes that were there have already been written to the destination and position
// has moved past them; an empty destination succeeds at once.
std::expected<void, std::string> Patched::read_exact(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const std::size_t n = read(out);
    if (n == 0) return std::unexpected(std::string("failed to fill whole buffer"));
    out = out.subspan(n);
  }
  return {};
}

CodecError err(std::string_view message) { return CodecError::malformed(Format::Tiff, message); }

CodecError map_err(const LibError& e) {
  switch (e.kind) {
    case LibError::Kind::Unsupported: return CodecError::unsupported(Format::Tiff, e.text);
    case LibError::Kind::Limit: return CodecError::limit("TIFF decoder limit");
    case LibError::Kind::Other: break;
  }
  return CodecError::malformed(Format::Tiff, e.text);
}

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

Decoder* decoder_of(thandle_t h) { return static_cast<Decoder*>(static_cast<void*>(h)); }

tmsize_t read_proc(thandle_t h, void* buf, tmsize_t size) {
  if (size <= 0) return 0;
  Patched& r = decoder_of(h)->reader();
  return static_cast<tmsize_t>(r.read({static_cast<std::uint8_t*>(buf), static_cast<std::size_t>(size)}));
}
tmsize_t no_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t seek_proc(thandle_t h, toff_t off, int whence) {
  Patched& r = decoder_of(h)->reader();
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = r.position;
  else if (whence == SEEK_END) base = r.bytes.size();
  // The offset is unsigned, so a backward seek arrives as a huge number and works by wrapping: 100
  // plus 2^64 - 10 is 90. A position past the end is accepted, and the next read returns 0.
  r.seek(base + off);
  return r.position;
}
// The decoder only borrows the file's bytes, so there is nothing to release.
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return decoder_of(h)->reader().bytes.size(); }
int no_map(thandle_t, void**, toff_t*) { return 0; }
void no_unmap(thandle_t, void*, toff_t) {}

std::string formatted(const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  std::string out;
  if (module != nullptr && *module != '\0') {
    out = module;
    out += ": ";
  }
  out += text;
  return out;
}

// note_error keeps the first message until clear() is called, so follow-on errors do not hide the
// cause. Returning 1 tells libtiff the error is handled and its global handlers are not called.
int on_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  static_cast<Decoder*>(user)->note_error(formatted(module, fmt, ap));
  return 1;
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

LibError Decoder::last_error() const {
  LibError e;
  e.text = error_.empty() ? std::string("the TIFF library failed") : error_;
  // The class is judged from the wording of the library's message, so these fragments must match
  // what libtiff prints. The limit test comes first and wins when a text fits both groups.
  if (contains(error_, "beyond the") && contains(error_, "limit")) e.kind = LibError::Kind::Limit;
  else if (contains(error_, "not configured") || contains(error_, "Sorry") || contains(error_, "not supported") ||
           contains(error_, "unsupported") || contains(error_, "Unsupported"))
    e.kind = LibError::Kind::Unsupported;
  return e;
}

Decoder::~Decoder() {
  // Closing here, in the destructor's body, happens while reader_ and error_ still exist, which
  // matters because the library's callbacks use them.
  if (tif_ != nullptr) TIFFClose(tif_);
}

// The library keeps the decoder's address as its callback handle, so the object lives on the heap
// and cannot be copied. The bytes and patches are borrowed and must outlive it.
std::expected<std::unique_ptr<Decoder>, CodecError> Decoder::open(std::span<const std::uint8_t> bytes,
                                                                 std::span<const Patch> patches,
                                                                 std::uint64_t max_alloc) {
  std::unique_ptr<Decoder> d(new Decoder());
  // The reader must be set up before the open call below, which already reads the header through
  // it.
  d->reader_.bytes = bytes;
  d->reader_.patches = patches;
  d->max_alloc_ = max_alloc;
  TIFFOpenOptions* o = TIFFOpenOptionsAlloc();
  if (o == nullptr) return std::unexpected(CodecError::limit("TIFF decoder limit"));
  // The largest single allocation the library may make: the decode byte limit (its
  // strip buffers hold compressed data, which the band decoder bounds by the file's length
  // before each read).
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      o, static_cast<tmsize_t>(std::min<std::uint64_t>(max_alloc, static_cast<std::uint64_t>(INT64_MAX))));
  TIFFOpenOptionsSetErrorHandlerExtR(o, on_error, d.get());
  TIFFOpenOptionsSetWarningHandlerExtR(o, on_warning, d.get());
  // "m": no memory mapping, every byte goes through the patched reader. "c": no strip
  // chopping, so that the library's strip count is the file's (it otherwise splits a large
  // uncompressed single strip into many).
  d->tif_ = TIFFClientOpenExt("TIFF", "rmc", static_cast<thandle_t>(static_cast<void*>(d.get())), read_proc, no_write,
                              seek_proc, close_proc, size_proc, no_map, no_unmap, o);
  TIFFOpenOptionsFree(o);
  // The error handler has run by now, so last_error can say why the open failed; destroying d then
  // skips TIFFClose because tif_ is null.
  if (d->tif_ == nullptr) return std::unexpected(map_err(d->last_error()));
  return d;
}

}  // namespace brevanto::codecs::tiff
