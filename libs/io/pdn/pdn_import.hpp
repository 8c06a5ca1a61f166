// The .pdn documents (the "PDN3" layout) opened as documents of 8-bit RGBA pixel layers
// keeping each layer's name, visibility, opacity and blend mode.
//
// Layout: "PDN3", a 24-bit little-endian header-text length T, T bytes of header text
// (never read), the bytes 00 01, the object graph of the document (nrbf.hpp), then one
// pixel section per memory block in the order their records appear in the graph, and
// nothing after. Only bitmap layers whose pixel memory follows the graph ("deferred"
// memory blocks) are read. The canvas and the decoded pixel memory are each capped at
// 1 GiB, the tiles the layers' surfaces need at 2 GiB, and every size is checked against
// the canvas before any pixel is decompressed. A block's buffer is reserved only when the
// bytes left could hold its chunks (compressed ones expand at most 1032 times), and a
// reservation the memory cannot give is an error ("not enough memory for a N MB image").
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "color/blend.hpp"
#include "io/pdn/nrbf.hpp"
#include "io/records.hpp"

namespace brevanto::io::pdn {

// The document and its warnings, import_only set. Failures are IoError's Pdn kind, a
// fired cancel check its Cancelled kind.
std::expected<ImportResult, IoError> import(std::string_view name, std::span<const std::uint8_t> bytes,
                                            const Interrupt& interrupt);

// The L decoded bytes of the pixel section at the reader's position (gzip-compressed or
// plain chunks, in any order, each exactly once); leaves the reader after the section.
std::expected<std::vector<std::uint8_t>, IoError> pixels(nrbf::Reader& reader, std::uint64_t length,
                                                         const std::function<bool()>& cancelled);

// The blend mode of a layer: the numeric "blendMode" of its properties when present, else
// the class name of its bitmap properties' "blendOp".
std::expected<BlendMode, IoError> blend(const nrbf::Graph& graph, const nrbf::Value& layer,
                                        const nrbf::Value& properties);

// A member that must exist, be an integer and not be negative ("invalid {name}").
std::expected<std::int64_t, IoError> count(const nrbf::Graph& graph, const nrbf::Value& object,
                                           std::string_view name);

// Fuzz entry point: imports arbitrary bytes with the canvas and pixel caps lowered to
// 16 MiB and reports whether a document came back. Never crashes, whatever the bytes.
bool fuzz_import(std::span<const std::uint8_t> bytes);

}  // namespace brevanto::io::pdn
