// Preset files of other editors opened like documents (File > Open, a dropped file, the
// command line, automation): by extension they become brushes ("abr"), gradients ("grd"),
// patterns ("pat"), colour swatches ("aco", "ase") or a keyboard-shortcut set ("kys", "psp") instead of a
// document. The import always gets the bytes the caller already read, as base64 "data",
// never the path again: the file imported is the one read, and a name sent by automation
// cannot make the editor read a local file past the automation read roots.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::ui_open {
struct OpenHandler;
}

namespace brevanto::interface::preset_files {

// Preset files are at most this large when read from a path (the import commands' own bound).
inline constexpr std::uint64_t kMaxFileBytes = 536870912;

// The path's extension, lower-cased: the text after the last "." of its file name; empty
// when there is no file name, no ".", or the only "." is the first character.
std::string ext(std::string_view path);
bool is_preset_file(std::string_view path);

struct NotPreset {};
struct Done {};
struct Failed {
  std::string error;
};
using Outcome = std::variant<NotPreset, Done, Failed>;

// Imports the file when it is a preset file and reports the outcome in the status line.
Outcome open(BrevantoApp& app, std::string_view path, std::span<const std::uint8_t> bytes);

// The open handler of preset files (joined with the other folders' in interface/program/open_rows.cpp).
const ui_open::OpenHandler& open_handler();

}  // namespace brevanto::interface::preset_files
