// The fixed tables and trees of RFC 6386 that a key frame's first partition is coded with,
// under the RFC's names. Mode numbers: DC_PRED 0, V_PRED 1, H_PRED 2, TM_PRED 3, B_PRED 4;
// sub-block modes B_DC_PRED 0, B_TM_PRED 1, B_VE_PRED 2, B_HE_PRED 3, B_LD_PRED 4,
// B_RD_PRED 5, B_VR_PRED 6, B_VL_PRED 7, B_HD_PRED 8, B_HU_PRED 9.
#pragma once

#include <array>
#include <cstdint>

namespace brevanto::codecs::vp8 {

inline constexpr std::uint8_t B_PRED = 4;

inline constexpr std::array<std::int8_t, 8> kf_ymode_tree = {-4, 2, 4, 6, 0, -1, -2, -3};
inline constexpr std::array<std::uint8_t, 4> kf_ymode_prob = {145, 156, 163, 128};
inline constexpr std::array<std::int8_t, 6> uv_mode_tree = {0, 2, -1, 4, -2, -3};
inline constexpr std::array<std::uint8_t, 3> kf_uv_mode_prob = {142, 114, 183};
inline constexpr std::array<std::int8_t, 18> bmode_tree = {0, 2, -1, 4, -2, 6, 8, 12, -3, 10, -5, -6, -4, 14, -7, 16, -8, -9};
inline constexpr std::array<std::int8_t, 6> mb_segment_tree = {2, 4, 0, -1, -2, -3};

// The sub-block mode a 16x16 luma mode stands for as the context of a neighbouring B_PRED
// macroblock: DC_PRED B_DC_PRED, V_PRED B_VE_PRED, H_PRED B_HE_PRED, TM_PRED B_TM_PRED.
inline constexpr std::array<std::uint8_t, 4> implied_sub_mode = {0, 2, 3, 1};

extern const std::uint8_t coeff_update_probs[4][8][3][11];
extern const std::uint8_t kf_bmode_probs[10][10][9];

}  // namespace brevanto::codecs::vp8
