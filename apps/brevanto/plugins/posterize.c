/* Posterize: each colour sample rounded to one of `levels` evenly spaced values between
   0 and 1; alpha stays. */
#define MANIFEST                                                                              \
  "{\"id\":\"brevanto.sample.posterize\",\"name\":\"Posterize (sample plug-in)\",\"kind\":\"filter\"," \
  "\"version\":\"1.0\",\"author\":\"Brevanto\",\"description\":\"Rounds every colour sample to one "  \
  "of a few levels.\",\"params\":{\"levels\":{\"type\":\"int\",\"min\":2,\"max\":32,\"default\":4}}}"
#include "brevanto_plugin.h"

EXPORT("qv_filter")
int qv_filter(int buf, int len, int w, int h, int ch, int format, int header, int header_len) {
  (void)w;
  (void)h;
  float* p = (float*)(unsigned long)buf;
  const int levels = header_int((const char*)(unsigned long)header, header_len, "levels", 4);
  /* One level would make steps 0 and the division below invalid; ch must be positive for the
     modulo. */
  if (levels < 2 || ch < 1) return 1;
  const int alpha = FORMAT_HAS_ALPHA(format);
  const float steps = (float)(levels - 1);
  /* len counts bytes, four to a float sample. */
  const int n = len / 4;
  for (int i = 0; i < n; ++i) {
    /* Alpha is the last sample of each pixel: with ch 4, indexes 3, 7, 11 are skipped. */
    if (alpha && i % ch == ch - 1) continue;
    float v = p[i];
    v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    /* The cast truncates, so adding 0.5 rounds to nearest: with 4 levels, 0.4 gives 1.7, then 1,
       then 1/3. */
    p[i] = (float)(int)(v * steps + 0.5f) / steps;
  }
  return 0;
}
