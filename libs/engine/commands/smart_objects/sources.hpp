// A smart object's contents: the bytes of its source (the embedded copy, or the linked file
// read from disk as outside input), the document or image they decode to, the encoding of a
// contents document back into bytes, and dropping the PSD placement data a change of
// contents makes stale.
//
// Linked files are read through the one reader of outside files (file_cmds::read_input_file:
// regular files only, at most 1 GiB), so a path naming a FIFO, a device or a huge file reads
// as unavailable instead of blocking the session or filling memory. Decoded images are kept
// in the source cache (render_cache.hpp) under the BLAKE3 hash of the bytes (followed, for
// SVG, by the scale as an 8-byte little-endian double) and the pixel format.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "doc/model/ids.hpp"
#include "doc/model/shared_bytes.hpp"
#include "engine/commands/smart_objects/render_cache.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

struct Document;
struct Layer;
struct SmartSource;
struct Buffer;

namespace smart_cmds {

// A source's file name and its bytes (shared, never copied).
struct SourceBytes {
  std::string name;
  SharedBytes bytes;
};

// The bytes that need no file access: an embedded source's; nothing for a linked one.
std::optional<SourceBytes> embedded_source_bytes(const Document& doc, const SmartSource& source);
// Those, or a linked file's whole bytes with the path's last component as the name;
// nothing when the file can't be read or is refused as input.
std::optional<SourceBytes> source_bytes(const Document& doc, const SmartSource& source);
// As source_bytes, except that a linked file the installed automation authority refuses to
// have read (its hook, asked with the running command's id and {"path": path}) answers that
// refusal instead of nothing; nothing is read then.
std::expected<std::optional<SourceBytes>, EngineError> authorized_source_bytes(const Document& doc,
                                                                               const SmartSource& source);
// The source bytes of a smart-object layer: NoSuchLayer, "the layer is not a smart object",
// "the smart object's contents are unavailable".
std::expected<SourceBytes, EngineError> contents_of(const Document& doc, LayerId layer);

// The text after the last "/" or "\" (the whole text without either).
std::string_view file_name_of(std::string_view path);

// The document the bytes decode to, through the import front end under `name`; a failure is
// "can't read smart object contents \"{name}\": {error}".
std::expected<Document, EngineError> decode_source(std::string_view name, const SharedBytes& bytes);
// The document in the native format; "can't encode smart object contents: {error}".
std::expected<SharedBytes, EngineError> encode_source(const Document& doc);

// The whole canvas of the decoded document in `format`, from the source cache when it holds
// it; the decoding failure otherwise.
std::expected<SourceImage, EngineError> source_image(std::string_view name, const SharedBytes& bytes,
                                                     PixelFormat format);
// The SVG rasterised at `scale`; "can't render the SVG smart object: {error}".
std::expected<SourceImage, EngineError> svg_source_image(const SharedBytes& bytes, PixelFormat format,
                                                         double scale);
// An RGBA float buffer as a surface of `format` with a transparent default, pruned.
Surface buffer_to_surface(const Buffer& buffer, PixelFormat format);

// Drops a smart object's retained PSD placement data and the layer's "SoLd", "SoLE" and
// "PlLd" blocks (the others keep their order).
void detach_psd(Layer& layer);

// The source-cache key of decoded contents, and of SVG contents at a scale.
Hash contents_hash(const SharedBytes& bytes);
Hash svg_hash(const SharedBytes& bytes, double scale);

}  // namespace smart_cmds
}  // namespace brevanto
