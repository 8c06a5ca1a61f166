// How the system names ICC profiles, and the one road from a name, a document or embedded
// bytes to a shared parsed profile.
//
// A profile name is one of: "working" / "default" (the working space of a colour mode),
// "workingRgb" / "working-rgb", "workingCmyk" / "working-cmyk", "workingGray" /
// "working-gray", "document", a built-in id (builtin::from_id), or the path of an ICC file
// (lower-cased it ends in ".icc" or ".icm", or it holds a slash or a backslash). The first
// five are exact, case-sensitive comparisons.
//
// resolve_profile gives the working aliases their built-in meaning (the default built-in
// of the family); ColorState::resolve (engine/model/color_state.hpp) gives them
// the user's working spaces and sends every other name here.
//
// Profile files are read only as regular files (checked on the opened file, after links
// are resolved), at most kMaxProfileBytes of them, and, when the caller passes read roots,
// only strictly inside one of those folders; a path outside them is refused with the same
// text whether or not the file exists, so the refusal tells nothing about the file system.
// Files are read and parsed on every resolution; only embedded bytes are cached.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "color/color.hpp"
#include "doc/model/shared_bytes.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class CmsError;
struct Document;
namespace profile {
struct Profile;
struct ColorSpace;
}  // namespace profile

namespace color_cmds {

using SharedProfile = std::shared_ptr<const profile::Profile>;

// The folders files may be read from: none (nullptr, or an unset optional) reads anywhere
// the system lets the user read; a list reads only strictly inside one of them, an empty
// list nowhere.
using ReadRoots = std::optional<std::vector<std::string>>;

// The largest profile file read: 32 MiB.
inline constexpr std::uint64_t kMaxProfileBytes = 33'554'432;

// The ten built-in ids in their fixed order, and that list joined by ", ".
inline constexpr std::string_view kBuiltinIds[] = {
    "srgb",           "display-p3", "adobe-rgb-compat", "prophoto-compat", "linear-srgb",
    "rec2020",        "gray-gamma-2.2", "sgray",        "lab-d50",         "coated-cmyk"};
std::string builtin_id_list();

// Whether a name is the path of an ICC file (the test of the name table).
bool is_profile_path(std::string_view name);

// The colour family of a mode: Gray for Bitmap, Grayscale and Duotone; Cmyk; Lab; Rgb for
// Indexed, Rgb and Multichannel.
profile::ColorSpace family_of(ColorMode mode);
// The family's display name as messages use it ("Rgb", "Cmyk", "Gray", "Color(6)", ...).
std::string family_name(const profile::ColorSpace& space);

// A fresh shared copy of the default built-in of the mode's family ("srgb" for a family
// without one). Never fails.
SharedProfile working_profile(ColorMode mode);
// A fresh shared copy of a built-in by its id (any form builtin::from_id accepts).
SharedProfile builtin_profile(std::string_view id);

// The profile embedded bytes mean in a mode: the bytes' profile when they parse and belong
// to the family of the mode, else working_profile of the mode. Never fails.
SharedProfile profile_for(const SharedBytes& icc, ColorMode mode);
// The profile of a document: its embedded one when that parses and belongs to the family
// of the document's mode, else working_profile of the mode. Never fails.
SharedProfile document_profile(const Document& doc);
// The profile the document's composite is rendered in: the RGB equivalent of the gray
// document profile for Bitmap, Grayscale and Duotone (then of "sgray", then "srgb"),
// "srgb" for Cmyk and Lab, document_profile otherwise. Never fails.
SharedProfile composite_profile(const Document& doc);

// The parsed profile of a shared ICC byte buffer, through the process-wide byte-profile
// cache: the same buffer (by identity, never by content or address) is parsed once for as
// long as it lives; the cache holds it only weakly. A parse error is returned and nothing
// is cached. Any thread.
std::expected<SharedProfile, CmsError> profile_from_bytes(const SharedBytes& bytes);
// Entries the byte-profile cache holds now (for tests).
std::size_t bytes_cache_size();

// "colour management: {text}" as EngineError::Failed.
EngineError cms_err(const CmsError& e);

// The name resolved with the built-in meaning of the working aliases (see the header
// comment); "document" needs `doc` (else "no active document"). Files are read under
// `roots` (nullptr: anywhere). Errors: "unknown profile `{name}` (built-ins: {ids}, or a
// path to an .icc file)", "cannot read profile `{name}`: {reason}", "colour management:
// {text}".
std::expected<SharedProfile, EngineError> resolve_profile(std::string_view name, const Document* doc,
                                                          std::optional<ColorMode> mode,
                                                          const ReadRoots* roots = nullptr);

// The bytes of the profile file at `path` under the rules above, or the reason it can't be
// read (the text after "cannot read profile `{name}`: ").
std::expected<std::vector<std::uint8_t>, std::string> read_profile_file(std::string_view path,
                                                                        const ReadRoots* roots);

}  // namespace color_cmds
}  // namespace brevanto
