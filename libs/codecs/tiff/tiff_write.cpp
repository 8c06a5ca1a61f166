// The TIFF writer: one Image as a single-page, little-endian TIFF (or BigTIFF when the
// file would pass 32-bit offsets) with its pixels in strips, optional compression and
// horizontal prediction, and its metadata as tags. The TIFF library does the byte-level
// work into an in-memory buffer.
#include <tiffio.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "codecs/encode.hpp"
#include "codecs/orientation.hpp"
#include "codecs/resolution.hpp"
#include "codecs/tiff/tiff.hpp"
#include "codecs/tiff/tiff_ifd.hpp"
#include "codecs/tiff/tiff_internal.hpp"

namespace brevanto::codecs::tiff {

namespace {

// The optional tags of the file. encode fills it once, and write_image and put_rationals only read
// it, so a second attempt writes the same tags as the first.
struct TiffExtras {
  std::vector<std::pair<std::uint16_t, std::string>> text;
  std::optional<std::vector<std::uint8_t>> icc;
  std::optional<std::string> xmp;
  std::optional<std::vector<std::uint8_t>> image_resources;
  std::optional<std::vector<std::uint8_t>> image_source_data;
  // While this is false the two resolution values are ignored and the file gets 1/1 with no unit.
  bool write_resolution = false;
  float x_resolution = 0;
  float y_resolution = 0;
  bool has_alpha = false;
};

// The in-memory file the library writes into.
struct Sink {
  std::vector<std::uint8_t> data;
  // May lie past the end of data after a seek; the buffer grows only when something is written
  // there.
  std::uint64_t position = 0;
  // The first error the library reported; empty means none so far.
  std::string error;
};

Sink* sink_of(thandle_t h) { return static_cast<Sink*>(static_cast<void*>(h)); }

// Gives what is left when fewer than size bytes remain, and 0 at or past the end, so the
// subtraction below cannot wrap.
tmsize_t sink_read(thandle_t h, void* buf, tmsize_t size) {
  Sink& s = *sink_of(h);
  if (size <= 0 || s.position >= s.data.size()) return 0;
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), s.data.size() - s.position);
  std::memcpy(buf, s.data.data() + s.position, static_cast<std::size_t>(n));
  s.position += n;
  return static_cast<tmsize_t>(n);
}
// Overwrites in place or grows the buffer as needed: 8 bytes at position 4 of a 100-byte file
// leave its size at 100, while a write past the end first fills the gap with zeros.
tmsize_t sink_write(thandle_t h, void* buf, tmsize_t size) {
  Sink& s = *sink_of(h);
  if (size <= 0) return 0;
  const std::uint64_t end = s.position + static_cast<std::uint64_t>(size);
  // No exception may cross the library's C frames, so a failed allocation becomes a count of 0,
  // with the position left unchanged.
  try {
    if (end > s.data.size()) s.data.resize(static_cast<std::size_t>(end));
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  }
  std::memcpy(s.data.data() + s.position, buf, static_cast<std::size_t>(size));
  s.position = end;
  return size;
}
toff_t sink_seek(thandle_t h, toff_t off, int whence) {
  Sink& s = *sink_of(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = s.position;
  else if (whence == SEEK_END) base = s.data.size();
  // The offset is unsigned, so a backward seek arrives wrapped and the addition wraps it back:
  // position 100 with an offset of -8 gives 92.
  s.position = base + off;
  return s.position;
}
// Nothing to release: the buffer belongs to attempt, which reads it after the close.
int sink_close(thandle_t) { return 0; }
toff_t sink_size(thandle_t h) { return sink_of(h)->data.size(); }
// Returning 0 says that the file cannot be mapped, so the library goes through the read callback.
int sink_map(thandle_t, void**, toff_t*) { return 0; }
void sink_unmap(thandle_t, void*, toff_t) {}

// Keeps the message for attempt. The return value of 1 marks it as handled, which keeps the
// library from passing it on to its global handler.
int sink_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  Sink& s = *static_cast<Sink*>(user);
  // Only the first message is kept, because attempt searches it for the size limit and a follow-up
  // error must not replace that cause.
  if (!s.error.empty()) return 1;
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  s.error = module != nullptr && *module ? std::string(module) + ": " + text : std::string(text);
  return 1;
}
int sink_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct WriteColour {
  std::uint16_t photometric = 1;
  std::uint16_t samples = 1;
  std::uint16_t bits = 8;
  std::uint16_t format = 1;
};

// Maps a layout and sample type to tag values: Rgba with U16 gives photometric 2, 4 samples, 16
// bits, format 1. Alpha does not change the photometric value; write_image declares it as an extra
// sample. F16 has no mapping and is refused.
std::optional<WriteColour> colour_of(ChannelLayout l, SampleType s) {
  if (s == SampleType::F16) return std::nullopt;
  WriteColour c;
  c.photometric = l == ChannelLayout::Rgb || l == ChannelLayout::Rgba ? 2
                  : l == ChannelLayout::Cmyk || l == ChannelLayout::CmykA ? 5 : 1;
  c.samples = static_cast<std::uint16_t>(channels(l));
  c.bits = static_cast<std::uint16_t>(8 * bytes_per_sample(s));
  c.format = s == SampleType::F32 ? 3 : 1;
  return c;
}

// n/1000 of a resolution in single precision, halves away from zero, saturating.
std::uint32_t thousandths(float v) {
  // 72.5 gives 72500, stored over 1000.
  const float n = std::round(v * 1000.0f);
  // Written as a negated comparison so that NaN also ends up as 0, along with zero and negative
  // values.
  if (!(n > 0.0f)) return 0;
  // The float literal rounds to 2^32, so whatever passes this test fits the cast below.
  if (n >= 4294967295.0f) return 4294967295u;
  return static_cast<std::uint32_t>(n);
}

// The library stores a rational from a float by its own rule; the file keeps n/1000.
void put_rationals(std::vector<std::uint8_t>& file, const TiffExtras& x) {
  // Patches the finished file in place, replacing eight bytes per tag, so no offset moves. If the
  // file cannot be parsed again, the library's own rationals stay.
  const auto f = tiff_ifd::File::open(file);
  if (!f) return;
  const auto d = f->ifd(f->first_ifd);
  if (!d) return;
  for (const std::uint16_t tag : {std::uint16_t{282}, std::uint16_t{283}}) {
    const tiff_ifd::Entry* e = tiff_ifd::find(d->entries, tag);
    // Only a single rational (type 5) whose eight bytes lie inside the file is patched. The offset
    // is compared with the size first, so the subtraction cannot wrap.
    if (e == nullptr || e->field_type != 5 || e->count != 1 || e->value_offset > file.size() ||
        file.size() - e->value_offset < 8)
      continue;
    const std::uint32_t num = x.write_resolution ? thousandths(tag == 282 ? x.x_resolution : x.y_resolution) : 1;
    const std::uint32_t den = x.write_resolution ? 1000 : 1;
    // Low byte first, matching the little-endian mode attempt opens with: 300 becomes 300000 over
    // 1000, stored as E0 93 04 00 E8 03 00 00.
    for (int i = 0; i < 4; ++i) {
      file[e->value_offset + i] = static_cast<std::uint8_t>(num >> (8 * i));
      file[e->value_offset + 4 + i] = static_cast<std::uint8_t>(den >> (8 * i));
    }
  }
}

// Writes the one directory with its strips; the library's error text on failure.
std::expected<void, std::string> write_image(TIFF* t, const Image& img, const TiffExtras& x, std::uint16_t compression,
                                             std::uint16_t predictor) {
  const auto c = colour_of(img.layout, img.sample);
  if (!c) return std::unexpected(fill("unsupported {} {}", printed_name(img.layout), printed_name(img.sample)));
  // Zero sizes must stop here because row_bytes is a divisor below. Float samples are accepted
  // only without prediction, which encode ensures by its choice of predictor.
  if (img.width == 0 || img.height == 0 || (predictor != 1 && predictor != 2) ||
      (img.sample == SampleType::F32 && predictor != 1))
    return std::unexpected(std::string("invalid writer settings"));
  const std::uint64_t row_bytes = std::uint64_t{img.width} * c->samples * (c->bits / 8);
  // Strips take the fewest whole rows that reach 1,000,000 bytes: 1000 Rgb pixels of 8 bits make
  // 3000 bytes a row, hence 334 rows. A longer row gets a strip of its own, and PackBits takes one
  // row per strip.
  const std::uint64_t rps = compression == COMPRESSION_PACKBITS ? 1 : (1000000 + row_bytes - 1) / row_bytes;
  const auto rows_per_strip = static_cast<std::uint32_t>(std::min<std::uint64_t>(rps, UINT32_MAX));
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
  // Must come before the deflate level and the predictor: the library knows those two tags only
  // once their codec is selected.
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_ADOBE_DEFLATE) TIFFSetField(t, TIFFTAG_ZIPQUALITY, 6);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c->photometric);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, c->samples);
  // The library needs the sample size and format before it can take strips.
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, c->bits);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, c->format);
  if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE)
    TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
  // Set even without a resolution, so that both entries exist for put_rationals to patch.
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 1.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 1.0f);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
  if (x.write_resolution) {
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, x.x_resolution);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, x.y_resolution);
  }
  // Declares the last channel as alpha that is not premultiplied into the colours; without it the
  // sample count would exceed what the photometric value explains.
  if (x.has_alpha) {
    const std::uint16_t unassociated = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &unassociated);
  }
  if (x.icc) TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(x.icc->size()), x.icc->data());
  if (x.xmp) TIFFSetField(t, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(x.xmp->size()), x.xmp->data());
  // The text is passed as a C string, which is why encode drops values that contain a zero byte.
  for (const auto& [tag, text] : x.text) TIFFSetField(t, tag, text.c_str());
  if (x.image_resources)
    TIFFSetField(t, TIFFTAG_PHOTOSHOP, static_cast<std::uint32_t>(x.image_resources->size()), x.image_resources->data());
  if (x.image_source_data)
    TIFFSetField(t, TIFFTAG_IMAGESOURCEDATA, static_cast<std::uint32_t>(x.image_source_data->size()),
                 x.image_source_data->data());
  const std::uint64_t total = row_bytes * img.height;
  // Checked before any strip is copied, since the loop reads exactly total bytes from the image.
  if (img.data.size() < total) return std::unexpected(std::string("Input data slice is undersized for provided dimensions"));
  // The library's predictor works on the buffer it is given, so each strip goes through a
  // copy and the image itself is never modified.
  std::vector<std::uint8_t> strip;
  // Rounds up: 1000 rows at 334 per strip make 3 strips, the last with 332 rows.
  const std::uint64_t strips = (img.height + rps - 1) / rps;
  for (std::uint64_t s = 0; s < strips; ++s) {
    const std::uint64_t first = s * rps, rows = std::min<std::uint64_t>(rps, img.height - first);
    const std::uint8_t* from = img.data.data() + first * row_bytes;
    strip.assign(from, from + rows * row_bytes);
    // An empty error text tells attempt to use the message the library left in the sink.
    if (TIFFWriteEncodedStrip(t, static_cast<std::uint32_t>(s), strip.data(), static_cast<tmsize_t>(strip.size())) < 0)
      return std::unexpected(std::string());
  }
  // Comes after the strips, because the directory records where each one landed and how long it
  // is.
  if (!TIFFWriteDirectory(t)) return std::unexpected(std::string());
  return {};
}

// The failure result of attempt; too_big is what lets encode try again as BigTIFF.
struct Attempt {
  std::vector<std::uint8_t> bytes;
  std::string error;
  bool too_big = false;  // a classic file passed its 32-bit offsets
};

// Writes a whole file into a fresh sink and returns its bytes, so a failed try leaves nothing
// behind for the next one.
std::expected<std::vector<std::uint8_t>, Attempt> attempt(bool big, const Image& img, const TiffExtras& x,
                                                          std::uint16_t compression, std::uint16_t predictor) {
  Sink sink;
  TIFFOpenOptions* o = TIFFOpenOptionsAlloc();
  if (o == nullptr) return std::unexpected(Attempt{{}, "out of memory", false});
  TIFFOpenOptionsSetErrorHandlerExtR(o, sink_error, &sink);
  TIFFOpenOptionsSetWarningHandlerExtR(o, sink_warning, &sink);
  // The mode letters mean write, BigTIFF for 8, and little-endian for l; put_rationals relies on
  // that byte order.
  TIFF* t = TIFFClientOpenExt("TIFF", big ? "w8l" : "wl", static_cast<thandle_t>(static_cast<void*>(&sink)), sink_read,
                              sink_write, sink_seek, sink_close, sink_size, sink_map, sink_unmap, o);
  TIFFOpenOptionsFree(o);
  if (t == nullptr) return std::unexpected(Attempt{{}, sink.error.empty() ? "cannot start the file" : sink.error, false});
  std::expected<void, std::string> written;
  // Caught here so that the handle is still closed below when copying a strip runs out of memory.
  try {
    written = write_image(t, img, x, compression, predictor);
  } catch (const std::bad_alloc&) {
    written = std::unexpected(std::string("out of memory"));
  }
  // Has to run before the sink is examined, as closing can still flush data and report errors.
  TIFFClose(t);
  if (!written) {
    // The writer's own message wins, then the library's first one, then a general text.
    const std::string text = !written.error().empty() ? written.error()
                             : !sink.error.empty()    ? sink.error
                                                      : std::string("the TIFF library failed");
    // Searched for rather than compared, because sink_error may put the module name in front.
    const bool too_big = text.find("Maximum TIFF file size exceeded") != std::string::npos;
    return std::unexpected(Attempt{{}, big && too_big ? "platform or format size limits exceeded" : text, too_big});
  }
  // An error the library reported without failing a call, or only while closing, also rejects the
  // file.
  if (!sink.error.empty()) return std::unexpected(Attempt{{}, sink.error, false});
  put_rationals(sink.data, x);
  return std::move(sink.data);
}

// Folds only A to Z, independent of the locale; other bytes must match exactly.
bool ascii_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

// Converts the pixels if needed, collects the tags, picks classic or BigTIFF from an estimate, and
// writes. All settings below come from img, so they describe the pixels actually stored.
std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample,
                                                            ChannelLayout layout, const EncodeOptions& options) {
  // An image already in the requested form is used by reference, avoiding a copy of its pixels;
  // the placeholder then stays empty.
  const Image converted_copy = image.layout == layout && image.sample == sample ? Image{} : image.convert(layout, sample);
  const Image& img = image.layout == layout && image.sample == sample ? image : converted_copy;
  // Values above 3 count as 3, and whatever is not None, Lzw or Deflate below becomes PackBits.
  const auto compression_kind = static_cast<TiffCompression>(std::min<std::uint8_t>(options.tiff_compression, 3));
  const std::uint16_t compression = compression_kind == TiffCompression::None  ? COMPRESSION_NONE
                                    : compression_kind == TiffCompression::Lzw ? COMPRESSION_LZW
                                    : compression_kind == TiffCompression::Deflate ? COMPRESSION_ADOBE_DEFLATE
                                                                                   : COMPRESSION_PACKBITS;
  // Prediction applies to integer samples under LZW or Deflate; F32 must keep predictor 1 or
  // write_image refuses it.
  const bool predicts = (compression_kind == TiffCompression::Lzw || compression_kind == TiffCompression::Deflate) &&
                        (img.sample == SampleType::U8 || img.sample == SampleType::U16);
  const std::uint16_t predictor = predicts ? 2 : 1;
  TiffExtras x;
  const Metadata& m = img.metadata;
  if (options.keep_metadata) {
    for (const auto& [key, value] : m.text) {
      // Keys match a tag name without regard to ASCII case; a key with no tag is left out.
      const auto* row = std::find_if(kTextTags.begin(), kTextTags.end(), [&](const auto& r) { return ascii_equal(r.second, key); });
      if (row == kTextTags.end()) continue;
      // Such a value is dropped whole, not shortened or re-encoded. The cast matters where char is
      // signed, since bytes from 0x80 up would compare as negative.
      if (std::any_of(value.begin(), value.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80 || ch == '\0'; }))
        continue;
      x.text.emplace_back(row->first, value);
    }
    if (m.xmp) {
      // Each helper may return nothing, and the packet it was given is then kept, so a failed
      // rewrite does not lose the XMP.
      std::string packet = upright_xmp(*m.xmp).value_or(*m.xmp);
      if (m.resolution)
        if (auto with = xmp_with_resolution(packet, *m.resolution)) packet = std::move(*with);
      x.xmp = std::move(packet);
    }
    // Both values must be positive; otherwise neither is written and the file keeps 1/1 without a
    // unit.
    if (m.resolution && m.resolution->first > 0 && m.resolution->second > 0) {
      x.write_resolution = true;
      x.x_resolution = m.resolution->first;
      x.y_resolution = m.resolution->second;
    }
  }
  if (options.embed_icc && img.icc) x.icc = img.icc;
  // These two blocks depend on neither keep_metadata nor embed_icc; they are written whenever they
  // are present and not empty.
  if (m.image_resources && !m.image_resources->empty()) x.image_resources = m.image_resources;
  if (m.image_source_data && !m.image_source_data->empty()) x.image_source_data = m.image_source_data;
  x.has_alpha = has_alpha(img.layout);
  bool big = options.tiff_bigtiff;
  if (!big) {
    // Counts the pixels uncompressed, so an image that would compress well below the limit can
    // still become BigTIFF.
    std::uint64_t estimate = img.data.size();
    for (const auto* block : {x.icc ? &*x.icc : nullptr, x.image_resources ? &*x.image_resources : nullptr,
                              x.image_source_data ? &*x.image_source_data : nullptr})
      if (block) estimate = add_saturating(estimate, block->size());
    if (x.xmp) estimate = add_saturating(estimate, x.xmp->size());
    for (const auto& [tag, text] : x.text) estimate = add_saturating(estimate, text.size());
    // An allowance for strip bookkeeping, 16 bytes per full MiB of pixels: 100 MiB adds 1600
    // bytes.
    estimate = add_saturating(estimate, 16 * (img.data.size() >> 20));
    estimate = add_saturating(estimate, 16);
    // The limit is 1 MiB short of 4 GiB, leaving room for what the estimate does not count.
    big = estimate >= 4095ull << 20;
  }
  auto first = attempt(big, img, x, compression, predictor);
  if (first) return std::move(*first);
  // The estimate can fall short, for instance when PackBits stores many one-row strips, so a
  // classic file that hits the limit is written again from the start as BigTIFF. Other errors are
  // returned without a second try.
  if (!big && first.error().too_big) {
    auto second = attempt(true, img, x, compression, predictor);
    if (second) return std::move(*second);
    return std::unexpected(CodecError::encode(Format::Tiff, second.error().error));
  }
  return std::unexpected(CodecError::encode(Format::Tiff, first.error().error));
}

}  // namespace brevanto::codecs::tiff
