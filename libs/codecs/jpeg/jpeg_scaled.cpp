/*
 * Decodes a JPEG in two stages that share one shim. The header stage yields the scaled size,
 * decode_scaled then checks the limits and allocates, and the pixel stage fills that buffer
 * through the same still-open decompressor. Each stage sets its own jump target, and the
 * decompressor is destroyed before the image is built. EXIF and ICC come from a separate scan of
 * the same bytes.
 */
#include "codecs/jpeg/jpeg_scaled.hpp"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "codecs/jpeg/jpeg.hpp"

namespace brevanto::codecs::jpeg {

namespace {

// libjpeg reports errors by longjmp; the frames it jumps over hold nothing with a
// destructor.
struct ScaledShim {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool created = false;
};

void scaled_error_exit(j_common_ptr c) {
  auto* s = reinterpret_cast<ScaledShim*>(c->client_data);
  (*c->err->format_message)(c, s->message);
  std::longjmp(s->jump, 1);
}

// Warnings and traces are dropped, so damaged data that libjpeg can patch over still decodes.
void scaled_emit(j_common_ptr, int) {}

bool scaled_header(ScaledShim* s, const std::uint8_t* data, std::size_t size, unsigned denom, std::uint32_t* w,
                   std::uint32_t* h) {
  s->cinfo.err = jpeg_std_error(&s->err);
  s->err.error_exit = scaled_error_exit;
  s->err.emit_message = scaled_emit;
  s->cinfo.client_data = s;
  if (setjmp(s->jump)) return false;
  jpeg_create_decompress(&s->cinfo);
  // Set once creation has succeeded, so that clean-up does not destroy a struct libjpeg has not
  // initialised.
  s->created = true;
  jpeg_mem_src(&s->cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&s->cinfo, TRUE);
  s->cinfo.scale_num = 1;
  s->cinfo.scale_denom = denom;
  s->cinfo.out_color_space = JCS_RGB;
  // Sides round up: 1001 pixels at 1/8 give 126.
  jpeg_calc_output_dimensions(&s->cinfo);
  *w = s->cinfo.output_width;
  *h = s->cinfo.output_height;
  return true;
}

bool scaled_pixels(ScaledShim* s, std::uint8_t* buf, std::size_t row_bytes, std::uint32_t rows) {
  // The earlier jump target lies in scaled_header's frame, which has returned; a jump there would
  // be undefined.
  if (setjmp(s->jump)) return false;
  jpeg_start_decompress(&s->cinfo);
  // The buffer was sized from the header stage, so a different row length or count would write
  // outside it.
  if (static_cast<std::size_t>(s->cinfo.output_width) * s->cinfo.output_components != row_bytes ||
      s->cinfo.output_height != rows)
    return false;
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    JSAMPROW row = buf + static_cast<std::size_t>(s->cinfo.output_scanline) * row_bytes;
    if (jpeg_read_scanlines(&s->cinfo, &row, 1) != 1) break;
  }
  // Aborting accepts an image whose row loop ended early, where jpeg_finish_decompress would raise
  // an error.
  jpeg_abort_decompress(&s->cinfo);
  return true;
}

}  // namespace

std::expected<Image, CodecError> decode_scaled(std::span<const std::uint8_t> bytes, unsigned denominator,
                                               const Limits& limits) {
  if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8)
    return std::unexpected(CodecError::invalid("JPEG scale must be 1/1, 1/2, 1/4 or 1/8"));
  ScaledShim shim;
  std::uint32_t w = 0, h = 0;
  const bool ok = scaled_header(&shim, bytes.data(), bytes.size(), denominator, &w, &h);
  const auto done = [&] {
    if (shim.created) jpeg_destroy_decompress(&shim.cinfo);
  };
  if (!ok) {
    const std::string m = shim.message;
    done();
    return std::unexpected(CodecError::malformed(Format::Jpeg, m));
  }
  if (auto fits = limits.check(w, h, ChannelLayout::Rgb, SampleType::U8); !fits) {
    done();
    return std::unexpected(fits.error());
  }
  // Zero-filled, so rows that are not delivered stay black.
  std::vector<std::uint8_t> px(std::size_t(w) * h * 3, 0);
  const bool decoded = scaled_pixels(&shim, px.data(), std::size_t(w) * 3, h);
  const std::string m = shim.message;
  done();
  if (!decoded) return std::unexpected(CodecError::malformed(Format::Jpeg, m.empty() ? std::string("bad scaled size") : m));
  auto image = Image::from_raw(w, h, ChannelLayout::Rgb, SampleType::U8, std::move(px));
  if (!image) return image;
  ScannedMetadata meta = scan_metadata(bytes);
  image->metadata.exif = std::move(meta.exif);
  image->icc = assemble_icc(std::move(meta.icc_chunks));
  return image;
}

}  // namespace brevanto::codecs::jpeg
