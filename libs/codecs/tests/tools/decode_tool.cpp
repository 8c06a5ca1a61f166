// Decodes each file named on the command line through the plain decode entry point and
// prints one line per file: "<name> ok <width>x<height> <digest of the samples> <warning
// count>" or "<name> error <message>". The tests run it under different allocator fill
// patterns (the output must not change) and under /usr/bin/time for memory figures.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/decode.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    const auto image = brevanto::codecs::decode(bytes);
    if (!image) {
      std::printf("%s error %s\n", argv[i], image.error().message().c_str());
      continue;
    }
    std::uint64_t digest = 1469598103934665603ull;  // FNV-1a
    for (const std::uint8_t b : image->data) digest = (digest ^ b) * 1099511628211ull;
    std::printf("%s ok %ux%u %016llx %zu\n", argv[i], image->width, image->height,
                static_cast<unsigned long long>(digest), image->warnings.size());
  }
  return 0;
}
