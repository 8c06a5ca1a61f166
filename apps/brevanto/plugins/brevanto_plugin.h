/* The plug-in side of Brevanto's filter plug-in ABI, version 1, for plug-ins written in C
   and built without a C library (see build.sh and docs/plugins.md). A plug-in defines
   MANIFEST (its JSON manifest as a string literal) and its qv_filter, then includes this
   file, which exports the ABI version, the manifest and an allocator over the module's own
   memory, and offers a reader of integer parameters from the header the host passes. */
#ifndef BREVANTO_PLUGIN_H
#define BREVANTO_PLUGIN_H

#define EXPORT(name) __attribute__((export_name(name)))

/* The pixel format word qv_filter receives: mode << 16 | alpha << 8 | bits per sample. */
#define FORMAT_MODE(format) (((format) >> 16) & 0xFF)
#define FORMAT_HAS_ALPHA(format) (((format) >> 8) & 1)
#define MODE_GRAYSCALE 1
#define MODE_RGB 3

extern unsigned char __heap_base;
static unsigned long next_free;

EXPORT("qv_abi_version") int qv_abi_version(void) { return 1; }

/* The manifest's offset in the low 32 bits, its length in the high 32 bits. */
EXPORT("qv_manifest") long long qv_manifest(void) {
  static const char text[] = MANIFEST;
  return ((long long)(sizeof text - 1) << 32) | (long long)(unsigned long)text;
}

/* A bump allocator: the host asks for the pixel buffer and the header of one band, in a
   fresh instance each time, so nothing is ever freed. 0 when memory cannot grow. */
EXPORT("qv_alloc") int qv_alloc(int size) {
  if (size < 0) return 0;
  if (next_free == 0) next_free = (unsigned long)&__heap_base;
  unsigned long at = (next_free + 15) & ~15ul;
  unsigned long end = at + (unsigned long)size;
  unsigned long have = __builtin_wasm_memory_size(0) * 65536ul;
  if (end > have) {
    unsigned long pages = (end - have + 65535) / 65536;
    if (__builtin_wasm_memory_grow(0, pages) == (unsigned long)-1) return 0;
  }
  next_free = end;
  return (int)at;
}

/* The integer parameter `key` of the header (compact JSON, "key":value), or `fallback`
   when the header does not hold it as an integer. The host has already limited it to the
   manifest's range. */
static int header_int(const char* header, int length, const char* key, int fallback) {
  int key_length = 0;
  while (key[key_length] != 0) ++key_length;
  for (int i = 0; i + key_length + 3 <= length; ++i) {
    if (header[i] != '"') continue;
    int k = 0;
    while (k < key_length && header[i + 1 + k] == key[k]) ++k;
    if (k != key_length || header[i + 1 + k] != '"' || header[i + 2 + k] != ':') continue;
    int at = i + 3 + k, sign = 1, value = 0, digits = 0;
    if (at < length && header[at] == '-') {
      sign = -1;
      ++at;
    }
    while (at < length && header[at] >= '0' && header[at] <= '9' && digits < 9) {
      value = value * 10 + (header[at] - '0');
      ++at;
      ++digits;
    }
    return digits > 0 ? sign * value : fallback;
  }
  return fallback;
}

#endif
