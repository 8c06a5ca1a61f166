/*
 * A row whose reader lacks either function counts as having none, giving nullptr.
 */
#include "codecs/codec.hpp"

#include "codecs/registry.hpp"

namespace brevanto::codecs {

const Codec* codec_for(Format format) {
  const Codec& reader = row_of(format).reader;
  return reader.info != nullptr && reader.decode != nullptr ? &reader : nullptr;
}

}  // namespace brevanto::codecs
