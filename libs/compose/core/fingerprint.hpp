// Layer identity fingerprints: everything that decides how a layer's effects look, fed
// into a SipHash-1-3 hasher, so that effect maps built earlier can be recognised as still
// fitting the layer.
//
// Surfaces enter by the identities of their stored tiles, never by their pixels: tiles
// are shared copy-on-write between document versions, and a written shared tile is
// copied into a new block, so the same identity stands for the same bytes. Because those
// identities are memory addresses, a fingerprint is valid only within one run of the
// program.
//
// Settings records enter through their debug texts (a complete field-by-field dump);
// equal records give equal texts. Floats keep their bits, so -0 and 0 give different
// fingerprints: the worst that does is a needless rebuild, never a stale map.
#pragma once

#include <cstdint>

namespace brevanto {

class Surface;
struct Layer;

namespace siphash {
class Hasher13;
}

namespace layer_identity {

// Writes the layer's fingerprint into `h`: its id, fill opacity, content (a group with
// its children's visibility, opacity, clipping and blend mode), masks and effects, then
// the byte 0xFE. The layer's own visibility, opacity, blend mode and advanced options
// are left out; they enter only for the children of a group.
void layer_identity(const Layer& layer, siphash::Hasher13& h);

// A 64-bit value standing for a surface's content: its format, default pixel and the
// identities and positions of its stored tiles. Reads the tile index and the default
// pixel only, never pixel data.
std::uint64_t surface_fp(const Surface& surface);

}  // namespace layer_identity
}  // namespace brevanto
