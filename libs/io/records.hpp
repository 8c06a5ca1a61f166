// The records every import and export of the file front end shares: what an import and
// an export return, the one error type with its display texts, the export options (the
// codec writers' options plus the front end's own switches), the interrupt pair that long
// imports poll, and the unequal-resolution warning several readers give.
#pragma once

#include <expected>
#include <functional>
#include <string_view>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/interrupt.hpp"
#include "base/parallel.hpp"
#include "codecs/encode.hpp"
#include "codecs/error.hpp"
#include "doc/model/document.hpp"
#include "format/format_error.hpp"

namespace brevanto::io {

// Told by a reader of input bytes it has read and will not need again (a large file's pixel
// data once decoded into the document), so that the owner of a mapped file can give their
// pages back. A hint only: the bytes stay readable whatever the owner does.
using ByteRelease = std::function<void(std::span<const std::uint8_t>)>;

struct ImportResult {
  Document document;
  std::vector<std::string> warnings;  // in the order the reader produced them
  bool import_only = false;   // read from a format the export front door does not write
  bool preview_only = false;  // only an embedded preview could be read
  // The embedded profile is the one this program's own development gave the pixels (a raw
  // file developed into ProPhoto RGB), not one the file carried: no profile mismatch to ask
  // the user about.
  bool own_profile = false;
};

struct ExportResult {
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> warnings;
};

// Takes the next piece of an exported file, from any thread, one call at a time: false
// when it could not be written (every later piece is then refused too).
using ExportWriter = parallel::FunctionRef<bool(std::span<const std::uint8_t>)>;

// The failure of any import or export. The PSD library and the raw decoder are not part
// of this build: their errors are carried as their display texts.
struct IoError {
  enum class Kind : std::uint8_t { Pdn, OpenRaster, Psd, Codec, UnknownFormat, Unsupported, Native, Raw, Svg, Cancelled };
  Kind kind = Kind::Unsupported;
  std::variant<std::string, codecs::CodecError, FormatError> payload;

  static IoError codec(codecs::CodecError e) { return {Kind::Codec, std::move(e)}; }
  static IoError native(FormatError e) { return {Kind::Native, std::move(e)}; }
  // Out of line for the same reason as CodecError's factories: inlined, a text of known
  // length makes GCC 12 at -O1 warn -Warray-bounds about a short-string copy that never runs.
  static IoError text(Kind k, std::string t);
  static IoError cancelled() { return {Kind::Cancelled, std::string()}; }

  // "codec: unrecognized image format", "qvelt: ...", "cancelled", the raw error's own text.
  std::string message() const;
};

enum class TgaBits : std::uint8_t { Bits24, Bits32 };

// The export options: the codec writers' record, then the switches only the front end reads.
struct ExportOptions {
  codecs::EncodeOptions encode;
  bool force_psb = false;
  bool layered_tiff = false;
  bool drop_xmp_and_text = false;
  bool psd_preview = false;
  std::optional<TgaBits> tga_bits;
  // How a PSD export reads the outside files of linked smart objects to embed them (the
  // session's bounded reader with its read roots); unset: regular files of at most 1 GiB.
  std::function<std::expected<std::vector<std::uint8_t>, std::string>(std::string_view path)> read_linked{};
};

// The pair a long import polls (a cancel check and a progress sink, 0..1) is the one
// every interruptible piece of work takes.
using ::brevanto::Interrupt;
namespace interrupt {
using ::brevanto::interrupt::never;
}  // namespace interrupt

// "the vertical resolution (V ppi) differs from the horizontal (H ppi); the document keeps
// H ppi for both" when the two differ by 0.01 ppi or more; nothing otherwise.
std::optional<std::string> unequal_resolution_warning(double horizontal, double vertical);

}  // namespace brevanto::io
