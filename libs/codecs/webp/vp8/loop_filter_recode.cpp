#include "codecs/webp/vp8/loop_filter_recode.hpp"

#include <algorithm>
#include <array>

#include "codecs/webp/vp8/bool_decoder.hpp"
#include "codecs/webp/vp8/bool_encoder.hpp"
#include "codecs/webp/vp8/tables.hpp"

namespace brevanto::codecs::vp8 {

std::uint8_t loop_filter_level(int qi) {
  if (qi <= 0) return 0;
  return static_cast<std::uint8_t>(std::min(std::min(qi, 127) / 2, 59) + 4);
}

namespace {

// The reader of the old partition and the writer of the new one side by side: `bit` and
// `literal` carry an element over as it was, the tree forms decode a value and write it
// through the tree search.
struct Transcoder {
  BoolDecoder in;
  BoolEncoder out;

  bool bit(std::uint8_t prob) {
    const bool b = in.get(prob);
    out.put(prob, b);
    return b;
  }
  std::uint32_t literal(int bits) {
    const std::uint32_t v = in.get_literal(bits);
    out.put_literal(v, bits);
    return v;
  }
  // An optional signed field: the flag, then the magnitude and its sign when present.
  void optional_signed(int bits) {
    if (literal(1)) literal(bits + 1);
  }
  std::uint8_t tree(std::span<const std::int8_t> t, std::span<const std::uint8_t> probs) {
    const std::uint8_t v = in.get_tree(t, probs);
    out.put_tree(t, probs, v);
    return v;
  }
};

// The decoder looks two bytes ahead of what it has used; more than that read past the
// end means the partition was cut short.
constexpr std::size_t kLookAhead = 2;

RecodeError malformed(std::string text) { return {RecodeError::Kind::Malformed, std::move(text)}; }

}  // namespace

std::expected<std::vector<std::uint8_t>, RecodeError> recode_loop_filter(std::span<const std::uint8_t> frame) {
  if (frame.size() < 10) return std::unexpected(malformed("the VP8 frame is shorter than its 10-byte header"));
  const std::uint32_t tag = frame[0] | (std::uint32_t{frame[1]} << 8) | (std::uint32_t{frame[2]} << 16);
  if (tag & 1) return std::unexpected(malformed("the VP8 frame is not a key frame"));
  if (frame[3] != 0x9D || frame[4] != 0x01 || frame[5] != 0x2A) return std::unexpected(malformed("the VP8 frame lacks its start code"));
  const std::size_t first_size = tag >> 5;
  if (first_size > frame.size() - 10) return std::unexpected(malformed("the VP8 first partition runs past the end of the frame"));
  const std::uint32_t width = (frame[6] | (std::uint32_t{frame[7]} << 8)) & 0x3FFF;
  const std::uint32_t height = (frame[8] | (std::uint32_t{frame[9]} << 8)) & 0x3FFF;
  if (width == 0 || height == 0) return std::unexpected(malformed("the VP8 frame has no pixels"));
  const std::size_t mb_width = (width + 15) / 16, mb_height = (height + 15) / 16;

  Transcoder x{BoolDecoder(frame.subspan(10, first_size)), BoolEncoder()};
  x.literal(2);  // color_space, clamping_type
  bool update_map = false;
  std::array<std::uint8_t, 3> segment_probs = {255, 255, 255};
  if (x.literal(1)) {  // segmentation_enabled
    update_map = x.literal(1) != 0;
    if (x.literal(1)) {  // update_segment_feature_data
      x.literal(1);      // segment_feature_mode
      for (int i = 0; i < 4; ++i) x.optional_signed(7);  // quantizer
      for (int i = 0; i < 4; ++i) x.optional_signed(6);  // loop filter
    }
    if (update_map)
      for (auto& p : segment_probs)
        if (x.literal(1)) p = static_cast<std::uint8_t>(x.literal(8));
  }
  // The filter fields are read and replaced: normal filter, the level of the index below,
  // sharpness 0, no mode or reference-frame deltas.
  x.in.get_literal(1 + 6 + 3);
  if (x.in.get_literal(1) && x.in.get_literal(1))
    for (int i = 0; i < 8; ++i)
      if (x.in.get_literal(1)) x.in.get_literal(7);
  // The new filter fields can only be written once the index is known; it follows the
  // partition count, so both are read first and all three written in order.
  const std::uint32_t partitions = x.in.get_literal(2);
  const std::uint32_t qi = x.in.get_literal(7);
  x.out.put_literal(0, 1);  // filter_type: normal
  x.out.put_literal(loop_filter_level(static_cast<int>(qi)), 6);
  x.out.put_literal(0, 3);  // sharpness_level
  x.out.put_literal(0, 1);  // loop_filter_adj_enable
  x.out.put_literal(partitions, 2);
  x.out.put_literal(qi, 7);
  for (int i = 0; i < 5; ++i) x.optional_signed(4);  // y_dc, y2_dc, y2_ac, uv_dc, uv_ac deltas
  x.literal(1);                                      // refresh_entropy_probs
  for (std::size_t t = 0; t < 4; ++t)
    for (std::size_t b = 0; b < 8; ++b)
      for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t n = 0; n < 11; ++n)
          if (x.bit(coeff_update_probs[t][b][c][n])) x.literal(8);
  const bool skip_coded = x.literal(1) != 0;
  const std::uint8_t prob_skip_false = skip_coded ? static_cast<std::uint8_t>(x.literal(8)) : 0;

  // Sub-block modes of the row above (four per macroblock column) and of the macroblock to
  // the left, as contexts of B_PRED sub-block modes; B_DC_PRED outside the frame.
  std::vector<std::uint8_t> above(mb_width * 4, 0);
  for (std::size_t my = 0; my < mb_height; ++my) {
    std::array<std::uint8_t, 4> left = {0, 0, 0, 0};
    for (std::size_t mx = 0; mx < mb_width; ++mx) {
      if (update_map) x.tree(mb_segment_tree, segment_probs);
      if (skip_coded) x.bit(prob_skip_false);
      const std::uint8_t luma = x.tree(kf_ymode_tree, kf_ymode_prob);
      std::uint8_t* a = &above[mx * 4];
      if (luma == B_PRED) {
        for (std::size_t i = 0; i < 16; ++i) {
          const std::uint8_t sub = x.tree(bmode_tree, kf_bmode_probs[a[i % 4]][left[i / 4]]);
          a[i % 4] = sub;
          left[i / 4] = sub;
        }
      } else {
        std::fill_n(a, 4, implied_sub_mode[luma]);
        left.fill(implied_sub_mode[luma]);
      }
      x.tree(uv_mode_tree, kf_uv_mode_prob);
      if (x.in.overrun() > kLookAhead) return std::unexpected(malformed("the VP8 first partition is truncated"));
    }
  }
  if (x.in.overrun() > kLookAhead) return std::unexpected(malformed("the VP8 first partition is truncated"));
  const std::vector<std::uint8_t> first = std::move(x.out).finish();
  if (first.size() > kMaxFirstPartition)
    return std::unexpected(RecodeError{RecodeError::Kind::PartitionTooLarge, "the VP8 mode partition exceeds 524287 bytes"});

  const std::span<const std::uint8_t> rest = frame.subspan(10 + first_size);
  std::vector<std::uint8_t> out;
  out.reserve(10 + first.size() + rest.size());
  const std::uint32_t new_tag = 0x10 | (static_cast<std::uint32_t>(first.size()) << 5);
  // Byte by byte: inserted from an initializer list, GCC 12 at -O2 reports a write past the
  // new three-byte buffer (-Wstringop-overflow) when this source compiles on its own.
  for (int shift = 0; shift < 24; shift += 8) out.push_back(static_cast<std::uint8_t>(new_tag >> shift));
  out.insert(out.end(), frame.begin() + 3, frame.begin() + 10);
  out.insert(out.end(), first.begin(), first.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

}  // namespace brevanto::codecs::vp8
