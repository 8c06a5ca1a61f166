// Decoding a 4000 x 3000 RGB picture as PNG and as JPEG through the codec layer, beside
// libpng and libjpeg-turbo called directly on the same bytes in the same run: the ratio of
// each pair is the cost of the codec layer (limits, metadata walks, the Image). Encoding
// the same picture: our PNG writer (parallel bands on every pool thread) beside libpng's
// single stream at the same deflate level and filter rule, and our JPEG writer beside
// libjpeg-turbo with the same quality and subsampling; the "bytes" counter is the file size.
// The web GIF writer (our own LZW) beside giflib's encoder on the same 64-colour indices.
// The same picture as an LZW TIFF (our writer: horizontal prediction, strips of about 1 MB)
// decoded through the codec layer (parallel bands, one libtiff decoder per pool job) beside
// a plain TIFFReadEncodedStrip loop of libtiff over the same bytes.
// Writing for science and the web: the picture as RGBA half with ZIP through our OpenEXR
// writer beside OpenEXR's RgbaOutputFile into memory; as 16-bit RGB FITS beside a plain
// loop that copies the planes bottom row first in big-endian order; as lossy WebP at
// quality 80 (ours: one segment, libwebp's fastest method) beside libwebp's default encode
// (method 4) of the same picture, and the loop-filter re-coding of that quality-80 file alone
// (its share of our encode time is the re-coding's cost). A 50 MB layered-TIFF payload (200 layers of four RLE
// channels) converted from big-endian to little-endian by the byte-order transcoder beside
// a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>
#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfRgbaFile.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_scale.hpp"
#include "codecs/decode.hpp"
#include "codecs/encode.hpp"
#include "codecs/exr/exr.hpp"
#include "codecs/image.hpp"
#include "codecs/web_export/web.hpp"
#include "codecs/webp/webp.hpp"
#include "psd/tiff/transcode.hpp"

namespace {

// The picture size used by the sources, the decoders and the byte rates below, so scaling it
// changes both sides of each pair alike. Worked numbers in these comments take the full 4000 x
// 3000.
const std::uint32_t kW = brevanto::bench_scale::scaled<std::uint32_t>(4000), kH = brevanto::bench_scale::scaled<std::uint32_t>(3000);

// A photo-like picture: smooth gradients with mild noise, so both codecs work as usual.
const std::vector<std::uint8_t>& pixels() {
  static const std::vector<std::uint8_t> px = [] {
    std::vector<std::uint8_t> p(std::size_t(kW) * kH * 3);
    std::mt19937 rng(1);
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x) {
        std::uint8_t* q = p.data() + (std::size_t{y} * kW + x) * 3;
        // One noise value from 0 to 7 is drawn per pixel and added to all three channels. The
        // fixed seed makes the picture the same in every run.
        const unsigned n = rng() % 8;
        // The ramp reaches 254 at x = 3999, so the noise can carry it past 255. The mask then
        // wraps it: 254 + 2 = 256 becomes 0.
        q[0] = static_cast<std::uint8_t>((x * 255 / kW + n) & 0xFF);
        q[1] = static_cast<std::uint8_t>((y * 255 / kH + n) & 0xFF);
        q[2] = static_cast<std::uint8_t>(((x + y) / 28 + n) & 0xFF);
      }
    return p;
  }();
  return px;
}

const std::vector<std::uint8_t>& png_file() {
  static const std::vector<std::uint8_t> file = [] {
    // libpng's simplified interface wants the struct zeroed and its version set before the first
    // call.
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = kW;
    img.height = kH;
    img.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // The first pass has no buffer and only finds the size needed; the second writes into a vector
    // of that size. The row stride of 0 means tightly packed rows.
    png_image_write_to_memory(&img, nullptr, &size, 0, pixels().data(), 0, nullptr);
    std::vector<std::uint8_t> out(size);
    png_image_write_to_memory(&img, out.data(), &size, 0, pixels().data(), 0, nullptr);
    out.resize(size);
    return out;
  }();
  return file;
}

// The benchmark image written by libjpeg-turbo alone at quality 90.
std::vector<std::uint8_t> libjpeg_encode() {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // A null buffer with size 0 makes jpeg_mem_dest allocate and grow its own memory. That memory
  // belongs to this function, which releases it with free after copying it out.
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = kW;
  c.image_height = kH;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. The quality comes after them,
  // because they set the quantisation tables anew.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  // The library advances next_scanline as it takes rows, and the row address is derived from it.
  // The const_cast only satisfies the signature; the compressor reads the row.
  while (c.next_scanline < kH) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels().data() + std::size_t{c.next_scanline} * kW * 3);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // mem and size hold their final values only after jpeg_finish_compress, so the copy has to
  // follow it.
  std::vector<std::uint8_t> out(mem, mem + size);
  std::free(mem);
  return out;
}

// Written without the codec layer, so both JPEG decoders start from a file of plain libjpeg-turbo.
const std::vector<std::uint8_t>& jpeg_file() {
  static const std::vector<std::uint8_t> file = libjpeg_encode();
  return file;
}

void BM_PngDecode_Codecs(benchmark::State& state) {
  // Fetched before the loop, so that building the file on first use is not timed.
  const auto& file = png_file();
  for (auto _ : state) {
    auto img = brevanto::codecs::decode(file);
    if (!img) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(img->data.data());
  }
  // The rate counts decoded pixel bytes, not file bytes: 36,000,000 per iteration at full size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH * 3);
}

// libpng on its own: the same expansion rules, rows into a new zeroed buffer per image (as
// any decoder that hands out its images must allocate them).
void BM_PngDecode_Libpng(benchmark::State& state) {
  const auto& file = png_file();
  for (auto _ : state) {
    std::vector<std::uint8_t> out;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    // Reading the header fills in width, height and the file's own format. The wanted format is
    // set after it, and PNG_IMAGE_SIZE is taken only then, because it depends on all three.
    png_image_begin_read_from_memory(&img, file.data(), file.size());
    img.format = PNG_FORMAT_RGB;
    out.assign(PNG_IMAGE_SIZE(img), 0);
    png_image_finish_read(&img, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH * 3);
}

void BM_JpegDecode_Codecs(benchmark::State& state) {
  const auto& file = jpeg_file();
  for (auto _ : state) {
    auto img = brevanto::codecs::decode(file);
    if (!img) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(img->data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH * 3);
}

// libjpeg-turbo on its own: default options, RGB rows into a new zeroed buffer per image.
void BM_JpegDecode_Libjpeg(benchmark::State& state) {
  const auto& file = jpeg_file();
  for (auto _ : state) {
    std::vector<std::uint8_t> out;
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    // This has to stand between jpeg_read_header, which picks a default output space, and
    // jpeg_start_decompress, which fixes it.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    // output_width and output_height are settled by jpeg_start_decompress, so the buffer cannot be
    // sized earlier.
    out.assign(std::size_t{d.output_width} * d.output_height * 3, 0);
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the next
    // row.
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = out.data() + std::size_t{d.output_scanline} * d.output_width * 3;
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH * 3);
}

// One Image shared by our PNG and JPEG encoders, so building it does not recur in their loops.
const brevanto::codecs::Image& picture() {
  static const brevanto::codecs::Image img = *brevanto::codecs::Image::from_raw(
      kW, kH, brevanto::codecs::ChannelLayout::Rgb, brevanto::codecs::SampleType::U8, pixels());
  return img;
}

void BM_PngEncode_Codecs(benchmark::State& state) {
  brevanto::codecs::EncodeOptions o;  // deflate level 6, adaptive filters
  std::size_t size = 0;
  for (auto _ : state) {
    auto out = brevanto::codecs::encode(picture(), brevanto::codecs::Format::Png, o);
    if (!out) state.SkipWithError("encode failed");
    size = out->size();
    benchmark::DoNotOptimize(out->data());
  }
  state.counters["bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH * 3);
}

// Appends each piece that libpng hands over. The io pointer is the vector given to
// png_set_write_fn, so that vector has to outlive the write struct.
void png_bench_write(png_structp p, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
  out->insert(out->end(), data, data + n);
}
// A vector has nothing to flush, yet the function is needed: given a null one, libpng falls back
// to its default, which treats the io pointer as a FILE.
void png_bench_flush(png_structp) {}

// libpng's own single stream: level 6, all five filters chosen per row (its heuristic).
void BM_PngEncode_Libpng(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    png_set_write_fn(p, &out, png_bench_write, png_bench_flush);
    png_set_IHDR(p, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Level and filters have to be chosen before the first row, when libpng sets up its row
    // buffers and deflate stream.
    png_set_compression_level(p, 6);
    png_set_filter(p, 0, PNG_ALL_FILTERS);
    png_write_info(p, info);
    for (std::uint32_t y = 0; y < kH; ++y)
      png_write_row(p, const_cast<png_bytep>(pixels().data() + std::size_t{y} * kW * 3));
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    // Taken after png_write_end, which puts out the last compressed data and the closing chunk.
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH * 3);
}

void BM_JpegEncode_Codecs(benchmark::State& state) {
  brevanto::codecs::EncodeOptions o;  // quality 90, 4:2:0
  std::size_t size = 0;
  for (auto _ : state) {
    auto out = brevanto::codecs::encode(picture(), brevanto::codecs::Format::Jpeg, o);
    if (!out) state.SkipWithError("encode failed");
    size = out->size();
    benchmark::DoNotOptimize(out->data());
  }
  state.counters["bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH * 3);
}

void BM_JpegEncode_Libjpeg(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) {
    // Each iteration includes the whole call: creating the compressor, compressing, and copying
    // the result out of the library's buffer.
    const std::vector<std::uint8_t> out = libjpeg_encode();
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH * 3);
}

// 2000 x 1500 palette indices: the picture's green channel in 64 levels.
constexpr std::uint32_t kGifW = 2000, kGifH = 1500;
// Takes the top left 2000 x 1500 pixels: source rows step by kW, destination rows by kGifW. The
// shift by 2 turns 0..255 into 0..63, so a green of 255 becomes index 63, the last palette entry.
const std::vector<std::uint8_t>& gif_indices() {
  static const std::vector<std::uint8_t> idx = [] {
    std::vector<std::uint8_t> v(std::size_t{kGifW} * kGifH);
    const auto& px = pixels();
    for (std::uint32_t y = 0; y < kGifH; ++y)
      for (std::uint32_t x = 0; x < kGifW; ++x) v[std::size_t{y} * kGifW + x] = px[(std::size_t{y} * kW + x) * 3 + 1] >> 2;
    return v;
  }();
  return idx;
}

// 64 entries of three bytes, 192 in all. Entry i is (4i, 4i, 0), so index 63 shows as 252, which
// undoes the shift that made the indices.
std::vector<std::uint8_t> gif_palette() {
  std::vector<std::uint8_t> p;
  for (int i = 0; i < 64; ++i) p.insert(p.end(), {static_cast<std::uint8_t>(i * 4), static_cast<std::uint8_t>(i * 4), 0});
  return p;
}

void BM_GifEncode_Web(benchmark::State& state) {
  const auto& idx = gif_indices();
  const auto pal = gif_palette();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = brevanto::codecs::web::encode_gif_indexed(kGifW, kGifH, idx, pal, false, 0, false);
    bytes = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// giflib takes the return value as the number of bytes written and treats a smaller one as an
// error, so the full n is returned.
int bench_gif_sink(GifFileType* g, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(g->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

void BM_GifEncode_Giflib(benchmark::State& state) {
  const auto& idx = gif_indices();
  const auto pal = gif_palette();
  std::vector<GifColorType> colors(64);
  for (int i = 0; i < 64; ++i) colors[i] = {pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2]};
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> out;
    int err = 0;
    // giflib stores &out as UserData, where bench_gif_sink finds it.
    GifFileType* g = EGifOpen(&out, bench_gif_sink, &err);
    // GifMakeMapObject copies the colours and accepts only a power of two as their count, which 64
    // is.
    ColorMapObject* map = GifMakeMapObject(64, colors.data());
    // The version belongs to the file's first bytes, which EGifPutScreenDesc writes, so it is set
    // before that call.
    EGifSetGifVersion(g, true);
    EGifPutScreenDesc(g, kGifW, kGifH, 8, 0, map);
    // The null map makes the image use the global palette given with the screen descriptor.
    EGifPutImageDesc(g, 0, 0, kGifW, kGifH, false, nullptr);
    for (std::uint32_t y = 0; y < kGifH; ++y)
      EGifPutLine(g, const_cast<GifPixelType*>(idx.data() + std::size_t{y} * kGifW), kGifW);
    // Closing writes the trailer and frees g, so the size is read only afterwards. The map is
    // still ours, because the screen descriptor took a copy.
    EGifCloseFile(g, &err);
    GifFreeMapObject(map);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// Our own writer makes this file once, and both TIFF decoders read the same bytes.
const std::vector<std::uint8_t>& tiff_file() {
  static const std::vector<std::uint8_t> file = [] {
    auto img = brevanto::codecs::Image::from_raw(kW, kH, brevanto::codecs::ChannelLayout::Rgb,
                                                 brevanto::codecs::SampleType::U8, pixels());
    brevanto::codecs::EncodeOptions o;
    o.tiff_compression = 1;  // LZW
    return *brevanto::codecs::encode(*img, brevanto::codecs::Format::Tiff, o);
  }();
  return file;
}

void BM_TiffDecode_Codecs(benchmark::State& state) {
  const auto& file = tiff_file();
  for (auto _ : state) {
    auto img = brevanto::codecs::decode(file);
    if (!img) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(img->data.data());
  }
}

// A read-only file in memory for libtiff's callbacks. It borrows the vector and keeps the read
// position, so each open needs a Memory of its own that starts at 0.
struct Memory {
  const std::vector<std::uint8_t>* bytes;
  std::uint64_t at = 0;
};
tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<Memory*>(h);
  // A position at or past the end leaves 0 bytes, which keeps the unsigned subtraction from
  // wrapping. With 100 bytes, a position of 90 and a request for 64, the read returns 10.
  const std::uint64_t left = m->at < m->bytes->size() ? m->bytes->size() - m->at : 0;
  const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n)));
  std::memcpy(buf, m->bytes->data() + m->at, k);
  m->at += k;
  return static_cast<tmsize_t>(k);
}
// The file is opened only for reading, but TIFFClientOpen refuses a null write callback, so this
// one reports that nothing was written.
tmsize_t mem_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<Memory*>(h);
  // Any whence other than SEEK_SET and SEEK_CUR counts from the end. The position is not clamped;
  // mem_read handles one beyond the end.
  m->at = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : m->bytes->size()) + off;
  return m->at;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<Memory*>(h)->bytes->size(); }
// Returning 0 says that no mapping is available, so the data goes through mem_read. The "m" in the
// open mode also turns mapping off.
int mem_map(thandle_t, void**, toff_t*) { return 0; }
void mem_unmap(thandle_t, void*, toff_t) {}

void BM_TiffDecode_Libtiff(benchmark::State& state) {
  const auto& file = tiff_file();
  // Allocated once outside the loop and reused, so this side times reading and decoding without a
  // new picture buffer per iteration.
  std::vector<std::uint8_t> out(std::size_t(kW) * kH * 3);
  for (auto _ : state) {
    Memory m{&file};
    TIFF* t = TIFFClientOpen("bench", "rm", &m, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map, mem_unmap);
    const tmsize_t strip = TIFFStripSize(t);
    std::size_t at = 0;
    for (std::uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
      // The strips follow each other from top to bottom, so placing each one behind the last gives
      // a packed picture. The last strip may be shorter than the others, hence the limit to the
      // room left in out.
      const tmsize_t got = TIFFReadEncodedStrip(t, s, out.data() + at, std::min<tmsize_t>(strip, static_cast<tmsize_t>(out.size() - at)));
      if (got < 0) state.SkipWithError("strip failed");
      at += static_cast<std::size_t>(got);
    }
    TIFFClose(t);
    benchmark::DoNotOptimize(out.data());
  }
}

const brevanto::codecs::Image& rgba_half_image() {
  static const brevanto::codecs::Image im = [] {
    const auto& px = pixels();
    std::vector<std::uint16_t> h(std::size_t(kW) * kH * 4);
    for (std::size_t i = 0; i < std::size_t(kW) * kH; ++i) {
      // Bytes become halves from 0.0 to 1.0, and the alpha below is a constant 1.0, so each pixel
      // is opaque.
      for (int c = 0; c < 3; ++c) h[i * 4 + c] = brevanto::codecs::f32_to_f16(px[i * 3 + c] / 255.0f);
      h[i * 4 + 3] = brevanto::codecs::f32_to_f16(1.0f);
    }
    return *brevanto::codecs::Image::from_f16(kW, kH, brevanto::codecs::ChannelLayout::Rgba, h);
  }();
  return im;
}

const brevanto::codecs::Image& rgb16_image() {
  static const brevanto::codecs::Image im = [] {
    const auto& px = pixels();
    std::vector<std::uint16_t> v(px.size());
    // Multiplying by 257 repeats the byte in both halves, so the full range is kept exactly: 0
    // stays 0, 128 becomes 0x8080 and 255 becomes 65535.
    for (std::size_t i = 0; i < px.size(); ++i) v[i] = static_cast<std::uint16_t>(px[i] * 257);
    return *brevanto::codecs::Image::from_u16(kW, kH, brevanto::codecs::ChannelLayout::Rgb, v);
  }();
  return im;
}

void BM_ExrWrite_Codecs(benchmark::State& state) {
  const auto& im = rgba_half_image();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = brevanto::codecs::exr::encode(im, brevanto::codecs::SampleType::F16, brevanto::codecs::ChannelLayout::Rgba, 3);
    if (!out) state.SkipWithError("encode failed");
    else bytes = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// OpenEXR's output into memory, as our writer's.
class ExrMemory final : public Imf::OStream {
 public:
  ExrMemory() : Imf::OStream("memory") {}
  void write(const char c[], int n) override {
    // Writes at the current position and grows the vector only when the data runs past its end.
    // Appending would not do: OpenEXR seeks back to fill in its line offset table after the
    // pixels.
    if (pos_ + static_cast<std::size_t>(n) > bytes.size()) bytes.resize(pos_ + static_cast<std::size_t>(n));
    std::memcpy(bytes.data() + pos_, c, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
  }
  std::uint64_t tellp() override { return pos_; }
  // Moves only the position; the vector grows with the next write, if that needs it.
  void seekp(std::uint64_t p) override { pos_ = static_cast<std::size_t>(p); }
  std::vector<char> bytes;

 private:
  std::size_t pos_ = 0;
};

void BM_ExrWrite_RgbaOutputFile(benchmark::State& state) {
  const auto& im = rgba_half_image();
  std::size_t bytes = 0;
  for (auto _ : state) {
    ExrMemory out;
    {
      // The inner block matters: the destructor of RgbaOutputFile completes the line offset table,
      // so out.bytes is whole only after the closing brace. The header sets no compression and
      // thus gets OpenEXR's default, ZIP.
      Imf::RgbaOutputFile file(out, Imf::Header(static_cast<int>(kW), static_cast<int>(kH)), Imf::WRITE_RGBA, 0);
      // Strides count Rgba pixels, not bytes: 1 to the next pixel and kW to the next row. The cast
      // relies on the image holding four 16-bit halves per pixel in R, G, B, A order, as Imf::Rgba
      // does.
      file.setFrameBuffer(reinterpret_cast<const Imf::Rgba*>(im.data.data()), 1, kW);
      file.writePixels(static_cast<int>(kH));
    }
    bytes = out.bytes.size();
    benchmark::DoNotOptimize(out.bytes.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_FitsWrite_Codecs(benchmark::State& state) {
  const auto& im = rgb16_image();
  for (auto _ : state) {
    auto out = brevanto::codecs::encode(im, brevanto::codecs::Format::Fits, {});
    if (!out) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out);
  }
}

// The data unit alone: planes, rows bottom up, samples with the top bit flipped, big-endian.
void BM_FitsWrite_CopyLoop(benchmark::State& state) {
  const auto& im = rgb16_image();
  for (auto _ : state) {
    // 2880 bytes are one FITS block, left zero where a header would be. The data takes 6 bytes per
    // pixel, three channels of two bytes.
    std::vector<std::uint8_t> out(2880 + std::size_t(kW) * kH * 6);
    std::uint8_t* o = out.data() + 2880;
    const auto* in = reinterpret_cast<const std::uint16_t*>(im.data.data());
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t r = kH; r-- > 0;)
        for (std::size_t x = 0; x < kW; ++x) {
          // Flipping the top bit equals subtracting 32768 in signed 16-bit terms, the form in
          // which FITS stores unsigned samples: 0 becomes 0x8000 (-32768) and 65535 becomes 0x7FFF
          // (32767). The index picks one channel out of interleaved pixels, and the high byte goes
          // out first.
          const std::uint16_t v = in[(r * kW + x) * 3 + c] ^ 0x8000;
          *o++ = static_cast<std::uint8_t>(v >> 8);
          *o++ = static_cast<std::uint8_t>(v);
        }
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_WebpLossy80_Codecs(benchmark::State& state) {
  const auto im = *brevanto::codecs::Image::from_raw(kW, kH, brevanto::codecs::ChannelLayout::Rgb,
                                                     brevanto::codecs::SampleType::U8, pixels());
  brevanto::codecs::EncodeOptions o;
  o.webp_lossless = false;
  o.webp_quality = 80;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = brevanto::codecs::encode(im, brevanto::codecs::Format::WebP, o);
    if (!out) state.SkipWithError("encode failed");
    else bytes = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_WebpLossy80_Libwebp(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::uint8_t* out = nullptr;
    // libwebp allocates the output and returns its size, or 0 on failure; the buffer has to go
    // back through WebPFree. The stride is in bytes, hence kW * 3.
    bytes = WebPEncodeRGB(pixels().data(), static_cast<int>(kW), static_cast<int>(kH), static_cast<int>(kW * 3), 80.0f, &out);
    if (bytes == 0) state.SkipWithError("encode failed");
    WebPFree(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The re-coding step of our lossy encode: the frame tag and first partition written anew
// (the token partition copied) for the quality-80 file of the picture.
void BM_WebpLossy80_Recode(benchmark::State& state) {
  const auto im = *brevanto::codecs::Image::from_raw(kW, kH, brevanto::codecs::ChannelLayout::Rgb,
                                                     brevanto::codecs::SampleType::U8, pixels());
  brevanto::codecs::EncodeOptions o;
  o.webp_lossless = false;
  o.webp_quality = 80;
  // Encoded once before the loop, so only the re-coding is timed, and each iteration starts from
  // the same unchanged file.
  const auto file = brevanto::codecs::encode(im, brevanto::codecs::Format::WebP, o);
  if (!file) {
    state.SkipWithError("encode failed");
    return;
  }
  for (auto _ : state) {
    auto out = brevanto::codecs::webp::recode_lossy_file(*file);
    if (!out) state.SkipWithError("re-coding failed");
    benchmark::DoNotOptimize(out);
  }
  // This is the size of the file going in, not of the re-coded result.
  state.counters["bytes"] = static_cast<double>(file->size());
}

// Big-endian tagged blocks: one "Layr" block of 200 layers, each with four RLE channels of
// 256 rows (a row-count table, then about 64 KB of run bytes).
const std::vector<std::uint8_t>& payload() {
  static const std::vector<std::uint8_t> bytes = [] {
    // Appends the low n bytes of v, highest first: put(o, 244, 2) adds 0x00 and 0xF4.
    const auto put = [](std::vector<std::uint8_t>& o, std::uint64_t v, unsigned n) {
      for (unsigned i = 0; i < n; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * (n - 1 - i))));
    };
    constexpr unsigned kLayers = 200, kRows = 256, kRowBytes = 244;
    // One channel takes 2 bytes for the compression code, 512 for 256 row counts and 62464 for 256
    // rows of 244 bytes: 62978 in all. The counts must match the rows that follow them.
    std::vector<std::uint8_t> channel;
    put(channel, 1, 2);
    for (unsigned r = 0; r < kRows; ++r) put(channel, kRowBytes, 2);
    for (unsigned r = 0; r < kRows; ++r)
      for (unsigned k = 0; k < kRowBytes; ++k) channel.push_back(static_cast<std::uint8_t>(r * 7 + k));
    std::vector<std::uint8_t> body;
    put(body, kLayers, 2);
    // All layer records come first, and the channel data follows in one run after this loop. Each
    // record states the lengths of its four channels, so the two parts have to agree in order and
    // size.
    for (unsigned l = 0; l < kLayers; ++l) {
      // The layer's rectangle as top, left, bottom and right. Its height equals the 256 rows in
      // each channel.
      put(body, 0, 4), put(body, 0, 4), put(body, kRows, 4), put(body, 1000, 4);
      put(body, 4, 2);
      // The channel ids run from -1 (transparency) to 2; the cast turns -1 into 0xFFFF, its
      // two-byte form. Each id is followed by the channel's length, 62978.
      for (int c = -1; c < 3; ++c) put(body, static_cast<std::uint16_t>(c), 2), put(body, channel.size(), 4);
      body.insert(body.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 8, 0});
      // The sum has to equal the bytes written below: 12 for the three empty fields, 12 for the
      // block's signature, key and length, and 4 for the layer id, 28 in all.
      put(body, 12 + 12 + 4, 4);  // extra data: no mask, no ranges, an empty name, "lyid"
      put(body, 0, 4), put(body, 0, 4), body.insert(body.end(), {0, 0, 0, 0});
      body.insert(body.end(), {'8', 'B', 'I', 'M', 'l', 'y', 'i', 'd'}), put(body, 4, 4), put(body, l, 4);
    }
    // 200 x 4 = 800 copies of the same channel, 50,382,400 bytes, which make up nearly the whole
    // payload.
    for (unsigned l = 0; l < kLayers * 4; ++l) body.insert(body.end(), channel.begin(), channel.end());
    std::vector<std::uint8_t> out = {'8', 'B', 'I', 'M', 'L', 'a', 'y', 'r'};
    // The block states its length ahead of its content, so the body is built first. It holds
    // 50,399,602 bytes, which fits the four-byte field.
    put(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }();
  return bytes;
}

void BM_Transcode50MB_ToLittleEndian(benchmark::State& state) {
  for (auto _ : state) {
    auto r = brevanto::psd::tiff::transcode::transcode_blocks(payload(), false, false, true);
    // A result that carries notes counts as a failure too, so a timing stands only for a
    // conversion that reported nothing.
    if (!r || !r->notes.empty()) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(r);
  }
  state.counters["bytes"] = static_cast<double>(payload().size());
}

void BM_Transcode50MB_Memcpy(benchmark::State& state) {
  for (auto _ : state) {
    // A new vector per iteration makes allocation and zero-filling part of the reference time,
    // beside the copy itself.
    std::vector<std::uint8_t> out(payload().size());
    std::memcpy(out.data(), payload().data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_Transcode50MB_ToLittleEndian)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Transcode50MB_Memcpy)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// With UseRealTime the wall clock decides. By default the library reports the main thread's CPU
// time, which would miss work done on pool threads. Both halves of a pair use the same clock, or
// their ratio would mean little.
BENCHMARK(BM_ExrWrite_Codecs)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ExrWrite_RgbaOutputFile)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_FitsWrite_Codecs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FitsWrite_CopyLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WebpLossy80_Codecs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WebpLossy80_Libwebp)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WebpLossy80_Recode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GifEncode_Web)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GifEncode_Giflib)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PngEncode_Codecs)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PngEncode_Libpng)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_JpegEncode_Codecs)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_JpegEncode_Libjpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PngDecode_Codecs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PngDecode_Libpng)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JpegDecode_Codecs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JpegDecode_Libjpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TiffDecode_Codecs)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TiffDecode_Libtiff)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
