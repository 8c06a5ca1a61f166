// The small single-precision helpers the tone routines share.
#pragma once

namespace brevanto::tone {

// min(max(v, 0), 1); NaN becomes 0.
inline float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
inline float smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }
inline float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

}  // namespace brevanto::tone
