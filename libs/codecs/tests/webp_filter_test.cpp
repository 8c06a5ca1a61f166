// The loop filter of lossy WebP frames, re-coded after libwebp: webpinfo shows the normal
// filter, sharpness 0 and the level of the quantiser index for our files; on frames cwebp
// writes with segments, several token partitions, the simple filter or other sharpness,
// re-coding changes the filter alone (dwebp -nofilter decodes the same pixels, every other
// header field stays); re-coding our own file gives it back byte for byte; damaged frames
// and containers give errors, never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include <webp/encode.h>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "byte_mutator.hpp"
#include "codecs/encode.hpp"
#include "codecs/webp/vp8/bool_encoder.hpp"
#include "codecs/webp/vp8/loop_filter_recode.hpp"
#include "codecs/webp/vp8/tables.hpp"
#include "codecs/webp/webp.hpp"
#include "fixture_tools.hpp"
#include "webpinfo_fields.hpp"

namespace brevanto {
namespace webp_filter_test {

using codecs::ChannelLayout;
using codecs::Format;
using codecs::SampleType;
using Bytes = std::vector<std::uint8_t>;
namespace ft = fixture_tools;
using webpinfo_fields::kWebpInfo;
constexpr const char* kDwebp = "/usr/bin/dwebp";
constexpr const char* kCwebp = "/usr/bin/cwebp";

// Gradients, a ring and a noisy corner, so that frames hold 16x16 and 4x4 modes, skipped
// and coded macroblocks.
Bytes rgb_pixels(std::uint32_t w, std::uint32_t h) {
  std::mt19937 rng(148);
  Bytes px(std::size_t{w} * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 3];
      const double d = std::hypot(x - w / 2.0, y - h / 2.0);
      const int noise = (x > w / 2 && y > h / 2) ? static_cast<int>(rng() % 96) - 48 : 0;
      p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(x * 255 / std::max(1u, w - 1)) + noise, 0, 255));
      p[1] = static_cast<std::uint8_t>(y < h / 4 ? 200 : y * 255 / std::max(1u, h - 1));
      p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin(d / 3));
    }
  return px;
}

codecs::Image picture(std::uint32_t w, std::uint32_t h, bool alpha = false) {
  Bytes px = rgb_pixels(w, h);
  if (!alpha) return *codecs::Image::from_raw(w, h, ChannelLayout::Rgb, SampleType::U8, px);
  Bytes rgba;
  for (std::size_t i = 0; i < px.size(); i += 3) rgba.insert(rgba.end(), {px[i], px[i + 1], px[i + 2], static_cast<std::uint8_t>(i % 7 ? 255 : 90)});
  return *codecs::Image::from_raw(w, h, ChannelLayout::Rgba, SampleType::U8, rgba);
}

codecs::EncodeOptions lossy(int quality) {
  codecs::EncodeOptions o;
  o.webp_lossless = false;
  o.webp_quality = static_cast<std::uint8_t>(quality);
  return o;
}

using webpinfo_fields::bitstream;

// The filter webpinfo should show for a base quantiser index.
std::string level_of(const std::string& base_q) {
  const int qi = std::stoi(base_q);
  return std::to_string(qi == 0 ? 0 : std::min(qi / 2, 59) + 4);
}

Bytes nofilter_pixels(const std::filesystem::path& in, const std::filesystem::path& out) {
  const auto run = testing::run_tool({kDwebp, "-nofilter", in.string(), "-ppm", "-o", out.string()}, {.errors = testing::ToolErrors::Discarded});
  EXPECT_EQ(run.status, 0) << in;
  return ft::read_file(out);
}

TEST(WebpFilter, OurFilesCarryTheLevelOfTheirIndex) {
  if (!ft::have(kWebpInfo)) GTEST_SKIP() << "webpinfo is missing (webp)";
  testing::TempDir dir;
  const codecs::Image im = picture(48, 40);
  const std::pair<int, int> levels[] = {{0, 63}, {1, 63}, {50, 33}, {80, 15}, {100, 0}};
  for (const auto& [q, level] : levels) {
    const auto file = codecs::encode(im, Format::WebP, lossy(q));
    ASSERT_TRUE(file) << file.error().message();
    const auto path = dir.path / ("q" + std::to_string(q) + ".webp");
    ft::write_file(path, *file);
    auto f = bitstream(path);
    ASSERT_EQ(f["status"], "0") << q;
    EXPECT_EQ(f["verdict"], "clean") << q;
    EXPECT_EQ(f["Profile"], "0") << q;
    EXPECT_EQ(f["Simple filter"], "0") << q;
    EXPECT_EQ(f["Sharpness"], "0") << q;
    EXPECT_EQ(f["Level"], std::to_string(level)) << q;
    EXPECT_EQ(f["Level"], level_of(f["Base Q"])) << q;
    EXPECT_EQ(f["Use lf delta"], "0") << q;
  }
}

// Re-coding our own file once more changes nothing, with and without an alpha chunk.
TEST(WebpFilter, RecodingOurFileGivesItBack) {
  for (const bool alpha : {false, true})
    for (const int q : {0, 37, 80, 100}) {
      const auto file = codecs::encode(picture(40, 33, alpha), Format::WebP, lossy(q));
      ASSERT_TRUE(file) << file.error().message();
      const auto again = codecs::webp::recode_lossy_file(*file);
      ASSERT_TRUE(again) << again.error().message;
      EXPECT_EQ(*again, *file) << "alpha " << alpha << " quality " << q;
    }
}

// A key frame 16383 pixels wide and 64 macroblock rows high whose first partition, coded
// with our boolean coder, holds `costly` sub-blocks of modes other than B_DC_PRED, changing
// from one to the next so that their contexts keep them unlikely, and B_DC_PRED everywhere
// else (every macroblock B_PRED, chroma DC_PRED), without its last
// `cut` bytes: the decoder reads up to two bytes past a partition's end as zeros, so a
// partition cut by its encoder's last flush bytes still reads whole. The token partitions
// are left out: re-coding never reads them.
Bytes frame_with_costly_sub_blocks(std::size_t costly, std::size_t cut, std::size_t* coded = nullptr) {
  namespace vp8 = codecs::vp8;
  constexpr std::uint32_t kWidth = 16383, kRows = 64;
  constexpr std::size_t kColumns = (kWidth + 15) / 16;
  vp8::BoolEncoder e;
  e.put_literal(0, 2);                 // color space, clamping
  e.put_literal(0, 1);                 // no segmentation
  e.put_literal(0, 1 + 6 + 3);         // filter type, level, sharpness
  e.put_literal(0, 1);                 // no loop-filter deltas
  e.put_literal(0, 2);                 // one token partition
  e.put_literal(60, 7);                // y_ac_qi
  for (int i = 0; i < 5; ++i) e.put_literal(0, 1);  // no quantiser deltas
  e.put_literal(1, 1);                 // refresh_entropy_probs
  for (std::size_t t = 0; t < 4; ++t)
    for (std::size_t b = 0; b < 8; ++b)
      for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t n = 0; n < 11; ++n) e.put(vp8::coeff_update_probs[t][b][c][n], false);
  e.put_literal(0, 1);  // no skip flags
  std::vector<std::uint8_t> above(kColumns * 4, 0);
  std::size_t sub_blocks = 0;
  for (std::size_t my = 0; my < kRows; ++my) {
    std::array<std::uint8_t, 4> left = {0, 0, 0, 0};
    for (std::size_t mx = 0; mx < kColumns; ++mx) {
      e.put_tree(vp8::kf_ymode_tree, vp8::kf_ymode_prob, vp8::B_PRED);
      std::uint8_t* a = &above[mx * 4];
      for (std::size_t i = 0; i < 16; ++i) {
        const std::size_t k = sub_blocks++;
        const std::uint8_t sub = k < costly ? static_cast<std::uint8_t>(1 + (k * 7 + k / 5) % 9) : 0;
        e.put_tree(vp8::bmode_tree, vp8::kf_bmode_probs[a[i % 4]][left[i / 4]], sub);
        a[i % 4] = sub;
        left[i / 4] = sub;
      }
      e.put_tree(vp8::uv_mode_tree, vp8::kf_uv_mode_prob, 0);
    }
  }
  std::vector<std::uint8_t> first = std::move(e).finish();
  if (coded != nullptr) *coded = first.size();
  first.resize(first.size() - std::min(cut, first.size()));
  const std::uint32_t tag = 0x10 | (static_cast<std::uint32_t>(first.size()) << 5);
  Bytes frame = {static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(tag >> 16),
                 0x9D, 0x01, 0x2A, kWidth & 0xFF, kWidth >> 8, (kRows * 16) & 0xFF, (kRows * 16) >> 8};
  frame.insert(frame.end(), first.begin(), first.end());
  return frame;
}

// A first partition that the frame tag's 19 bits hold but that comes out of the re-coding
// above 524,287 bytes is refused as too large, not written with a size its tag cannot hold;
// one byte less re-codes.
TEST(WebpFilter, AModePartitionRecodedPastTheFrameTagsLimitIsRefused) {
  // The fewest costly sub-blocks whose coded partition is over the limit.
  std::size_t lo = 0, hi = 64 * 1024 * 16;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    std::size_t coded = 0;
    frame_with_costly_sub_blocks(mid, 0, &coded);
    if (coded > codecs::vp8::kMaxFirstPartition) hi = mid;
    else lo = mid + 1;
  }
  std::size_t coded = 0;
  frame_with_costly_sub_blocks(lo, 0, &coded);
  ASSERT_GT(coded, codecs::vp8::kMaxFirstPartition);
  ASSERT_LE(coded, codecs::vp8::kMaxFirstPartition + 2) << "one more sub-block should add a byte at most";
  // Cut to fit the tag, the frame reads whole and re-codes to its full size: refused.
  const Bytes over = frame_with_costly_sub_blocks(lo, coded - codecs::vp8::kMaxFirstPartition);
  const auto refused = codecs::vp8::recode_loop_filter(over);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, codecs::vp8::RecodeError::Kind::PartitionTooLarge) << refused.error().message;
  EXPECT_EQ(refused.error().message, "the VP8 mode partition exceeds 524287 bytes");
  // The largest that fits re-codes, its size in the new tag.
  std::size_t under_size = 0;
  const Bytes under = frame_with_costly_sub_blocks(lo - 1, 0, &under_size);
  ASSERT_LE(under_size, codecs::vp8::kMaxFirstPartition);
  const auto recoded = codecs::vp8::recode_loop_filter(under);
  ASSERT_TRUE(recoded) << recoded.error().message;
  const std::uint32_t tag = (*recoded)[0] | (std::uint32_t{(*recoded)[1]} << 8) | (std::uint32_t{(*recoded)[2]} << 16);
  EXPECT_EQ(tag >> 5, recoded->size() - 10);
  EXPECT_LE(tag >> 5, codecs::vp8::kMaxFirstPartition);
}

TEST(WebpFilter, RecodingChangesOnlyTheFilter) {
  if (!ft::have(kWebpInfo) || !ft::have(kDwebp) || !ft::have(kCwebp)) GTEST_SKIP() << "cwebp, dwebp or webpinfo is missing (webp)";
  testing::TempDir dir;
  const std::uint32_t w = 72, h = 56;
  Bytes ppm;
  const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  ppm.assign(head.begin(), head.end());
  const Bytes px = rgb_pixels(w, h);
  ppm.insert(ppm.end(), px.begin(), px.end());
  ft::write_file(dir.path / "in.ppm", ppm);
  const std::vector<std::vector<std::string>> settings = {
      {"-q", "75"},
      {"-q", "30", "-nostrong", "-sharpness", "5"},
      {"-q", "90", "-segments", "1", "-f", "0"},
      {"-q", "60", "-m", "6", "-strong", "-f", "100", "-pass", "3"},
      {"-q", "45", "-af", "-sharpness", "7"},
      {"-q", "3", "-m", "0", "-sns", "100"},
      {"-q", "100"},
  };
  const char* kept[] = {"Width", "Height", "Use segment", "Update map", "Update data", "Quantizer", "Filter strength",
                        "Prob segment", "Total partitions", "Base Q", "DQ Y1 DC", "DQ Y2 DC", "DQ Y2 AC", "DQ UV DC", "DQ UV AC"};
  const auto check = [&](const std::string& name) {
    const Bytes before = ft::read_file(dir.path / (name + ".webp"));
    const auto after = codecs::webp::recode_lossy_file(before);
    ASSERT_TRUE(after) << name << ": " << after.error().message;
    ft::write_file(dir.path / (name + "r.webp"), *after);
    auto b = bitstream(dir.path / (name + ".webp")), a = bitstream(dir.path / (name + "r.webp"));
    ASSERT_EQ(a["status"], "0") << name;
    EXPECT_EQ(a["verdict"], "clean") << name;
    for (const char* k : kept) EXPECT_EQ(a[k], b[k]) << name << " " << k;
    EXPECT_EQ(a["Profile"], "0") << name;
    EXPECT_EQ(a["Simple filter"], "0") << name;
    EXPECT_EQ(a["Sharpness"], "0") << name;
    EXPECT_EQ(a["Level"], level_of(a["Base Q"])) << name;
    EXPECT_EQ(a["Use lf delta"], "0") << name;
    const Bytes pb = nofilter_pixels(dir.path / (name + ".webp"), dir.path / (name + ".ppm"));
    const Bytes pa = nofilter_pixels(dir.path / (name + "r.webp"), dir.path / (name + "r.ppm"));
    ASSERT_GT(pb.size(), std::size_t{w} * h * 3) << name;
    EXPECT_TRUE(pa == pb) << name << ": the unfiltered picture changed";
    ASSERT_EQ(testing::run_tool({kDwebp, (dir.path / (name + "r.webp")).string(), "-ppm", "-o", (dir.path / "f.ppm").string()},
                                {.errors = testing::ToolErrors::Discarded})
                  .status,
              0)
        << name;
  };
  // Four token partitions, which cwebp cannot ask for, through libwebp itself (which keeps
  // to one above method 0).
  {
    WebPConfig config;
    ASSERT_TRUE(WebPConfigInit(&config));
    config.partitions = 2;
    config.method = 0;
    config.quality = 70;
    WebPPicture pic;
    ASSERT_TRUE(WebPPictureInit(&pic));
    pic.width = static_cast<int>(w);
    pic.height = static_cast<int>(h);
    ASSERT_TRUE(WebPPictureImportRGB(&pic, px.data(), static_cast<int>(w * 3)));
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    const bool ok = WebPEncode(&config, &pic);
    WebPPictureFree(&pic);
    ft::write_file(dir.path / "parts.webp", Bytes(writer.mem, writer.mem + writer.size));
    WebPMemoryWriterClear(&writer);
    ASSERT_TRUE(ok);
    check("parts");
    EXPECT_EQ(bitstream(dir.path / "partsr.webp")["Total partitions"], "4");
  }
  int n = 0;
  for (const auto& s : settings) {
    const std::string name = "c" + std::to_string(n++);
    std::vector<std::string> argv{kCwebp, "-quiet"};
    argv.insert(argv.end(), s.begin(), s.end());
    argv.insert(argv.end(), {(dir.path / "in.ppm").string(), "-o", (dir.path / (name + ".webp")).string()});
    ASSERT_EQ(testing::run_tool(argv, {.errors = testing::ToolErrors::Discarded}).status, 0) << name;
    check(name);
  }
}

// The VP8 frame inside a file of ours (the last chunk of an opaque file).
Bytes frame_of(const Bytes& file) {
  std::uint32_t len;
  std::memcpy(&len, &file[16], 4);
  return Bytes(file.begin() + 20, file.begin() + 20 + len);
}

void set_first_size(Bytes& frame, std::uint32_t size) {
  const std::uint32_t tag = (frame[0] | (frame[1] << 8) | (frame[2] << 16)) & 0x1F;
  const std::uint32_t t = tag | (size << 5);
  frame[0] = static_cast<std::uint8_t>(t);
  frame[1] = static_cast<std::uint8_t>(t >> 8);
  frame[2] = static_cast<std::uint8_t>(t >> 16);
}

TEST(WebpFilter, DamagedFramesAndFilesAreRefused) {
  const auto file = codecs::encode(picture(160, 128), Format::WebP, lossy(95));
  ASSERT_TRUE(file);
  const Bytes frame = frame_of(*file);
  const std::size_t first = (frame[0] | (frame[1] << 8) | (frame[2] << 16)) >> 5;
  ASSERT_GT(first, 40u) << "a first partition long enough to cut";
  struct Case {
    const char* what;
    Bytes frame;
    const char* message;
  };
  std::vector<Case> cases;
  cases.push_back({"short", Bytes(frame.begin(), frame.begin() + 9), "the VP8 frame is shorter than its 10-byte header"});
  Bytes inter = frame;
  inter[0] |= 1;
  cases.push_back({"inter frame", inter, "the VP8 frame is not a key frame"});
  Bytes code = frame;
  code[4] = 0x02;
  cases.push_back({"start code", code, "the VP8 frame lacks its start code"});
  Bytes past = frame;
  set_first_size(past, static_cast<std::uint32_t>(frame.size() - 9));
  cases.push_back({"size past the end", past, "the VP8 first partition runs past the end of the frame"});
  Bytes empty = frame;
  empty[6] = empty[7] = 0;
  cases.push_back({"no width", empty, "the VP8 frame has no pixels"});
  Bytes cut(frame.begin(), frame.begin() + 10 + static_cast<std::ptrdiff_t>(first / 2));
  set_first_size(cut, static_cast<std::uint32_t>(first / 2));
  cases.push_back({"cut partition", cut, "the VP8 first partition is truncated"});
  Bytes wide = frame;  // the modes of 16383 x 16383 pixels cannot be in this partition
  wide[6] = wide[8] = 0xFF;
  wide[7] = wide[9] = 0x3F;
  cases.push_back({"sizes beyond the partition", wide, "the VP8 first partition is truncated"});
  for (const Case& c : cases) {
    const auto r = codecs::vp8::recode_loop_filter(c.frame);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, codecs::vp8::RecodeError::Kind::Malformed) << c.what;
    EXPECT_EQ(r.error().message, c.message) << c.what;
  }

  Bytes riff = *file;
  riff[3] = 'X';
  EXPECT_EQ(codecs::webp::recode_lossy_file(riff).error().message, "the WebP file lacks its RIFF header");
  Bytes chunk = *file;
  chunk[16] = 0xFF;
  chunk[17] = 0xFF;
  chunk[18] = 0xFF;
  EXPECT_EQ(codecs::webp::recode_lossy_file(chunk).error().message, "a WebP chunk runs past the end of the file");
  Bytes ends(file->begin(), file->begin() + 15);
  EXPECT_EQ(codecs::webp::recode_lossy_file(ends).error().message, "the WebP file ends inside a chunk header");
  const auto lossless = codecs::encode(picture(8, 8), Format::WebP, {});
  ASSERT_TRUE(lossless);
  EXPECT_EQ(codecs::webp::recode_lossy_file(*lossless).error().message, "the WebP file holds no VP8 frame");
}

// Deterministic mutations of a small file: every result is an error with a message, or a
// file whose sizes agree with its bytes.
TEST(WebpFilter, MutatedInputNeverCrashes) {
  const auto file = codecs::encode(picture(40, 24), Format::WebP, lossy(70));
  ASSERT_TRUE(file);
  std::mt19937_64 rng(524287);
  int refused = 0;
  for (int i = 0; i < 3000; ++i) {
    const Bytes m = byte_mutator::mutate(*file, rng, 48);
    const auto r = codecs::webp::recode_lossy_file(m);
    if (!r) {
      EXPECT_FALSE(r.error().message.empty());
      ++refused;
      continue;
    }
    ASSERT_GE(r->size(), 12u);
    std::uint32_t riff;
    std::memcpy(&riff, r->data() + 4, 4);
    EXPECT_EQ(riff, r->size() - 8);
  }
  EXPECT_GT(refused, 0);
}

}  // namespace webp_filter_test
}  // namespace brevanto
