/* Sepia: an RGB image toned brown by the usual sepia matrix, limited to 0..1; alpha stays.
   Other colour modes are refused (error code 2). */
#define MANIFEST                                                                          \
  "{\"id\":\"brevanto.sample.sepia\",\"name\":\"Sepia (sample plug-in)\",\"kind\":\"filter\"," \
  "\"version\":\"1.0\",\"author\":\"Brevanto\",\"description\":\"Tones an RGB image brown.\"}"
#include "brevanto_plugin.h"

static float limit(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

EXPORT("qv_filter")
int qv_filter(int buf, int len, int w, int h, int ch, int format, int header, int header_len) {
  (void)w;
  (void)h;
  (void)header;
  (void)header_len;
  if (FORMAT_MODE(format) != MODE_RGB || ch < 3) return 2;
  float* p = (float*)(unsigned long)buf;
  const int pixels = len / 4 / ch;
  for (int i = 0; i < pixels; ++i, p += ch) {
    const float r = p[0], g = p[1], b = p[2];
    p[0] = limit(0.393f * r + 0.769f * g + 0.189f * b);
    p[1] = limit(0.349f * r + 0.686f * g + 0.168f * b);
    p[2] = limit(0.272f * r + 0.534f * g + 0.131f * b);
  }
  return 0;
}
