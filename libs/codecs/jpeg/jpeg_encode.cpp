#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "codecs/encode.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "codecs/orientation.hpp"
#include "codecs/resolution.hpp"

namespace brevanto::codecs::jpeg {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxPayload = 65533;  // a segment's length field counts itself
// The XMP packet's APP1 identifier: the format's namespace URI with its NUL, byte for byte.
// format identifier: the XMP APP1 block's signature, byte for byte.
constexpr std::string_view kXmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::size_t kIccChunk = 65519;    // profile bytes per APP2 segment

bool prefix_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

// ---- libjpeg shim (compression) ----------------------------------------------------------
// libjpeg reports errors by longjmp; the calls stay in these functions, whose frames hold
// nothing with a destructor.

struct JpegWriteShim {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  bool created = false;
};

void jwshim_error_exit(j_common_ptr c) {
  auto* s = reinterpret_cast<JpegWriteShim*>(c->client_data);
  (*c->err->format_message)(c, s->message);
  std::longjmp(s->jump, 1);
}

void jwshim_emit(j_common_ptr, int) {}

struct JpegWriteJob {
  std::uint32_t width, height;
  int components;
  J_COLOR_SPACE space;
  int quality;
  bool subsample;
  bool density;
  std::uint16_t density_x, density_y;
  const Bytes* exif;  // APP1 payloads, null when absent
  const Bytes* xmp;
  const std::vector<std::uint8_t>* icc;
  const std::uint8_t* pixels;
  bool progressive;  // four scans of each component: DC, then three spectral bands of AC
  bool optimize;     // Huffman tables made for the image
  // Without `pixels`, the rows come from `feed` as the encoder reaches them: it is given
  // the first row wanted and answers a block of whole rows from there (at least one) and
  // their count, or null to stop, its reason left in `feed_failure`.
  const std::uint8_t* (*feed)(void* context, std::uint32_t y, std::uint32_t* rows);
  void* feed_context;
  std::string* feed_failure;
};

// The progressive script: every component in four scans, the DC coefficients (one
// interleaved scan), then the AC coefficients in three spectral bands of about a third of
// the 64 coefficients each (no successive approximation).
void jwshim_progression(jpeg_compress_struct* c, jpeg_scan_info* scans) {
  static constexpr int kBands[3][2] = {{1, 20}, {21, 41}, {42, 63}};
  int n = 0;
  scans[n].comps_in_scan = c->num_components;
  for (int k = 0; k < c->num_components; ++k) scans[n].component_index[k] = k;
  scans[n].Ss = scans[n].Se = scans[n].Ah = scans[n].Al = 0;
  ++n;
  for (int k = 0; k < c->num_components; ++k)
    for (const auto& band : kBands) {
      scans[n].comps_in_scan = 1;
      scans[n].component_index[0] = k;
      scans[n].Ss = band[0];
      scans[n].Se = band[1];
      scans[n].Ah = scans[n].Al = 0;
      ++n;
    }
  c->scan_info = scans;
  c->num_scans = n;
}

bool jwshim_run(JpegWriteShim* s, const JpegWriteJob* job) {
  jpeg_scan_info scans[1 + 4 * 3];
  s->cinfo.err = jpeg_std_error(&s->err);
  s->err.error_exit = jwshim_error_exit;
  s->err.emit_message = jwshim_emit;
  s->cinfo.client_data = s;
  if (setjmp(s->jump)) return false;
  jpeg_create_compress(&s->cinfo);
  s->created = true;
  jpeg_mem_dest(&s->cinfo, &s->buffer, &s->size);
  s->cinfo.image_width = job->width;
  s->cinfo.image_height = job->height;
  s->cinfo.input_components = job->components;
  s->cinfo.in_color_space = job->space;
  jpeg_set_defaults(&s->cinfo);
  // CMYK is stored as CMYK with the APP14 colour-transform marker (transform 0; "Adobe" is
  // the format's identifier of that segment), which
  // jpeg_set_colorspace turns on for it.
  if (job->space == JCS_CMYK) jpeg_set_colorspace(&s->cinfo, JCS_CMYK);
  jpeg_set_quality(&s->cinfo, job->quality, TRUE);
  for (int c = 0; c < s->cinfo.num_components; ++c) {
    s->cinfo.comp_info[c].h_samp_factor = 1;
    s->cinfo.comp_info[c].v_samp_factor = 1;
  }
  if (job->subsample && job->space == JCS_RGB) {
    s->cinfo.comp_info[0].h_samp_factor = 2;
    s->cinfo.comp_info[0].v_samp_factor = 2;
  }
  if (job->density) {
    // libjpeg leaves the JFIF segment out of CMYK files; the density travels in it all the
    // same, so that a CMYK file keeps its resolution.
    s->cinfo.write_JFIF_header = TRUE;
    s->cinfo.density_unit = 1;
    s->cinfo.X_density = job->density_x;
    s->cinfo.Y_density = job->density_y;
  }
  if (job->optimize) s->cinfo.optimize_coding = TRUE;
  if (job->progressive) jwshim_progression(&s->cinfo, scans);
  jpeg_start_compress(&s->cinfo, TRUE);
  if (job->exif) jpeg_write_marker(&s->cinfo, JPEG_APP0 + 1, job->exif->data(), static_cast<unsigned>(job->exif->size()));
  if (job->xmp) jpeg_write_marker(&s->cinfo, JPEG_APP0 + 1, job->xmp->data(), static_cast<unsigned>(job->xmp->size()));
  if (job->icc)
    jpeg_write_icc_profile(&s->cinfo, job->icc->data(), static_cast<unsigned>(job->icc->size()));
  const std::size_t row_bytes = std::size_t{job->width} * job->components;
  const std::uint8_t* block = job->pixels;
  std::uint32_t block_first = 0, block_rows = job->pixels != nullptr ? job->height : 0;
  while (s->cinfo.next_scanline < s->cinfo.image_height) {
    const std::uint32_t y = s->cinfo.next_scanline;
    if (y >= block_first + block_rows) {
      block_first = y;
      block_rows = 0;
      block = job->feed(job->feed_context, y, &block_rows);
      if (block == nullptr || block_rows == 0) {
        // Abandoned mid-image: jwshim_destroy releases the compressor as it is.
        std::snprintf(s->message, sizeof s->message, "%s", job->feed_failure->c_str());
        return false;
      }
    }
    JSAMPROW row = const_cast<JSAMPROW>(block + (y - block_first) * row_bytes);
    jpeg_write_scanlines(&s->cinfo, &row, 1);
  }
  jpeg_finish_compress(&s->cinfo);
  return true;
}

void jwshim_destroy(JpegWriteShim* s) {
  if (s->created) jpeg_destroy_compress(&s->cinfo);
  std::free(s->buffer);
  s->buffer = nullptr;
}

std::expected<Bytes, CodecError> jwshim_compress(const JpegWriteJob& job) {
  JpegWriteShim shim{};
  const bool ok = jwshim_run(&shim, &job);
  if (!ok) {
    std::string msg = shim.message;
    jwshim_destroy(&shim);
    return std::unexpected(CodecError::encode(Format::Jpeg, msg));
  }
  Bytes out(shim.buffer, shim.buffer + shim.size);
  jwshim_destroy(&shim);
  return out;
}

std::uint16_t density_value(float dpi) {
  const double v = std::round(static_cast<double>(dpi));
  return v >= 65535.0 ? 65535 : static_cast<std::uint16_t>(v);
}

}  // namespace

std::string remove_xmp_elements(std::string_view text, std::string_view name) {
  std::string s(text);
  const std::string needle = ":" + std::string(name);
  std::size_t from = 0;
  while (true) {
    const std::size_t colon = s.find(needle, from);
    if (colon == std::string::npos) break;
    std::size_t p = colon;
    while (p > 0 && prefix_char(s[p - 1])) --p;
    const std::size_t after = colon + needle.size();
    const bool start_tag = p < colon && p > 0 && s[p - 1] == '<' && after < s.size() &&
                           std::string_view("\t\r\n /> ").find(s[after]) != std::string_view::npos;
    std::size_t end = std::string::npos;
    if (start_tag) {
      const std::size_t gt = s.find('>', after);
      if (gt != std::string::npos) {
        if (s[gt - 1] == '/') {
          end = gt + 1;
        } else {
          const std::string closing = "</" + s.substr(p, colon - p) + needle + ">";
          const std::size_t c = s.find(closing, gt + 1);
          if (c != std::string::npos) end = c + closing.size();
        }
      }
    }
    if (end == std::string::npos) {
      from = after;
      continue;
    }
    s.erase(p - 1, end - (p - 1));
    from = p - 1;
  }
  return s;
}

std::optional<Bytes> exif_segment(std::span<const std::uint8_t> exif, std::optional<std::pair<float, float>> res) {
  const auto exported = export_exif(exif, res);
  const auto tiff = exif_tiff(exported ? std::span<const std::uint8_t>(*exported) : exif);
  if (tiff.size() + 6 > kMaxPayload) return std::nullopt;
  Bytes out = {'E', 'x', 'i', 'f', 0, 0};
  out.insert(out.end(), tiff.begin(), tiff.end());
  return out;
}

namespace {

// The packet as a written file carries it: upright, with the resolution when one is given
// (each step keeps its input when it changes nothing).
std::string xmp_export_packet(std::string_view xmp, std::optional<std::pair<float, float>> res) {
  std::string packet = upright_xmp(xmp).value_or(std::string(xmp));
  if (res)
    if (auto r = xmp_with_resolution(packet, *res)) packet = std::move(*r);
  return packet;
}

Bytes xmp_app1(std::string_view packet) {
  // Copied into a buffer of the whole length: appended to a vector, the packet's copy is
  // reported by GCC 12 at -O2 as a read past the signature (-Warray-bounds) when this
  // source compiles on its own.
  Bytes out(kXmpSignature.size() + packet.size());
  const auto rest = std::copy(kXmpSignature.begin(), kXmpSignature.end(), out.begin());
  std::copy(packet.begin(), packet.end(), rest);
  return out;
}

}  // namespace

Bytes xmp_payload(std::string_view xmp, std::optional<std::pair<float, float>> res) {
  return xmp_app1(xmp_export_packet(xmp, res));
}

std::optional<Bytes> xmp_segment(std::string_view xmp, std::optional<std::pair<float, float>> res) {
  std::string packet = xmp_export_packet(xmp, res);
  if (packet.size() + kXmpSignature.size() > kMaxPayload) {
    packet = remove_xmp_elements(remove_xmp_elements(packet, "DocumentAncestors"), "TextLayers");
    if (packet.size() > kMaxPayload - kXmpSignature.size()) return std::nullopt;
  }
  return xmp_app1(packet);
}

namespace {

// The metadata segments a job points at, kept alive beside it.
struct JobSegments {
  std::optional<Bytes> exif, xmp;
};

// The job for an 8-bit image of `img`'s size, layout, profile and metadata, or the
// encoder's refusal; with `whole`, its pixels are those of `img`, whose buffer must hold
// them (they are not looked at otherwise).
std::expected<void, CodecError> prepare_job(const Image& img, const EncodeOptions& options, bool whole,
                                            JpegWriteJob& job, JobSegments& segments) {
  if (img.width > kMaxSide || img.height > kMaxSide)
    return std::unexpected(CodecError::encode(Format::Jpeg, "JPEG dimensions are limited to 65500"));
  switch (img.layout) {
    case ChannelLayout::Gray: job.components = 1; job.space = JCS_GRAYSCALE; break;
    case ChannelLayout::Rgb: job.components = 3; job.space = JCS_RGB; break;
    case ChannelLayout::Cmyk: job.components = 4; job.space = JCS_CMYK; break;
    default:
      return std::unexpected(CodecError::encode(Format::Jpeg, "unsupported layout " + std::string(printed_name(img.layout))));
  }
  if (img.sample != SampleType::U8)
    return std::unexpected(CodecError::encode(Format::Jpeg, "unsupported sample " + std::string(printed_name(img.sample))));
  const std::size_t bytes = std::size_t{img.width} * img.height * job.components;
  if (img.width == 0 || img.height == 0 || (whole && img.data.size() < bytes))
    return std::unexpected(CodecError::invalid("buffer size mismatch"));
  if (whole) job.pixels = img.data.data();
  job.width = img.width;
  job.height = img.height;
  job.quality = std::clamp<int>(options.jpeg_quality, 1, 100);
  job.subsample = options.jpeg_subsample;

  const Metadata& m = img.metadata;
  if (options.keep_metadata) {
    if (m.resolution && m.resolution->first >= 1.0f && m.resolution->second >= 1.0f) {
      job.density = true;
      job.density_x = density_value(m.resolution->first);
      job.density_y = density_value(m.resolution->second);
    }
    if (m.exif) segments.exif = exif_segment(*m.exif, m.resolution);
    if (m.xmp) segments.xmp = xmp_segment(*m.xmp, m.resolution);
  }
  job.exif = segments.exif ? &*segments.exif : nullptr;
  job.xmp = segments.xmp ? &*segments.xmp : nullptr;
  if (options.embed_icc && img.icc && !img.icc->empty()) {
    if ((img.icc->size() + kIccChunk - 1) / kIccChunk > 254)
      return std::unexpected(CodecError::encode(Format::Jpeg, "ICC profile needs more than 254 APP2 segments"));
    job.icc = &*img.icc;
  }
  return {};
}

struct FeedState {
  const RowReader* rows;
  std::size_t row_bytes;
  std::uint32_t height;
  std::string failure;
};

// The trampoline from the compressor's loop to the caller's reader: every C++ object of
// the call lives and dies inside this frame, so a longjmp out of libjpeg never skips one.
const std::uint8_t* feed_rows(void* context, std::uint32_t y, std::uint32_t* rows) {
  auto* f = static_cast<FeedState*>(context);
  std::expected<std::span<const std::uint8_t>, std::string> got;
  try {
    got = (*f->rows)(y);
  } catch (const std::bad_alloc&) {
    // Not carried out through the compressor, whose state would be left behind.
    f->failure = "not enough memory for the rows";
    return nullptr;
  }
  if (!got) {
    f->failure = std::move(got.error());
    return nullptr;
  }
  const std::size_t n = got->size() / f->row_bytes;
  if (n == 0 || got->size() % f->row_bytes != 0 || n > f->height - y) {
    f->failure = "rows of the wrong size";
    return nullptr;
  }
  *rows = static_cast<std::uint32_t>(n);
  return got->data();
}

}  // namespace

std::expected<Bytes, CodecError> encode(const Image& image, SampleType sample, ChannelLayout layout,
                                        const EncodeOptions& options) {
  std::optional<Image> converted;
  if (image.sample != sample || image.layout != layout) converted = image.convert(layout, sample);
  const Image& img = converted ? *converted : image;
  JpegWriteJob job{};
  JobSegments segments;
  if (auto ready = prepare_job(img, options, true, job, segments); !ready)
    return std::unexpected(std::move(ready.error()));

  // CMYK JPEGs with the APP14 marker hold inverted samples (255 = no ink); the reader inverts
  // them back.
  Bytes inverted;
  if (img.layout == ChannelLayout::Cmyk) {
    const std::size_t bytes = std::size_t{img.width} * img.height * job.components;
    inverted.resize(bytes);
    for (std::size_t i = 0; i < bytes; ++i) inverted[i] = static_cast<std::uint8_t>(255 - img.data[i]);
    job.pixels = inverted.data();
  }
  return jwshim_compress(job);
}

std::expected<Bytes, CodecError> encode_rows(const Image& header, const EncodeOptions& options, const RowReader& rows) {
  if (header.layout != ChannelLayout::Gray && header.layout != ChannelLayout::Rgb)
    return std::unexpected(CodecError::encode(Format::Jpeg, "unsupported layout " + std::string(printed_name(header.layout))));
  JpegWriteJob job{};
  JobSegments segments;
  if (auto ready = prepare_job(header, options, false, job, segments); !ready)
    return std::unexpected(std::move(ready.error()));
  FeedState feed{&rows, std::size_t{header.width} * static_cast<std::size_t>(job.components), header.height, {}};
  job.feed = feed_rows;
  job.feed_context = &feed;
  job.feed_failure = &feed.failure;
  return jwshim_compress(job);
}

std::expected<Bytes, CodecError> compress_rgb8(const Rgb8Settings& settings) {
  JpegWriteJob job{};
  job.width = settings.width;
  job.height = settings.height;
  job.components = 3;
  job.space = JCS_RGB;
  job.quality = std::clamp(settings.quality, 1, 100);
  job.subsample = settings.subsample;
  job.progressive = settings.progressive;
  job.optimize = settings.optimize;
  if (settings.density) {
    job.density = true;
    job.density_x = settings.density->first;
    job.density_y = settings.density->second;
  }
  job.xmp = settings.app1;
  job.icc = settings.icc;
  if (job.icc && (job.icc->size() + kIccChunk - 1) / kIccChunk > 254)
    return std::unexpected(CodecError::encode(Format::Jpeg, "ICC profile needs more than 254 APP2 segments"));
  job.pixels = settings.rgb;
  return jwshim_compress(job);
}

}  // namespace brevanto::codecs::jpeg
