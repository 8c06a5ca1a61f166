// The command input front end: the commands that are useless without input only the user
// can give. Chosen without parameters, each gathers that input first (a choice form filled
// from the active document and fixed defaults, or another module's dialog) and runs later,
// on OK, with complete parameters. With a non-empty parameter object the front end steps
// aside and the command runs exactly as given, so automation never sees a form.
//
// Place Embedded and Place Linked ask for the file and place it into the document they were
// chosen for; Open EXR Parts asks for the file and opens the chooser of its parts; Replace
// Contents, Export Contents and Convert to Linked ask as smart_files.hpp says.
//
// Close All and Close Others keep the per-document view records in step, whatever the
// parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "interface/core/registry/commands.hpp"

namespace brevanto {
struct Document;
}  // namespace brevanto

namespace brevanto::interface::view_cmds {

// Whether the front end stands before the id (compared on the whole id): 32 ids.
bool wraps(std::string_view id);
// Those ids, in the order of the menus.
std::vector<std::string_view> front_ids();

// Pass (nothing), a value ({"dialog": id} for a form) or a failure.
ui_commands::Answer front(BrevantoApp& app, std::string_view id, const json::Value& params);

// ---- The context of the forms -----------------------------------------------------------
// The name up to its last "."; the whole name without one.
std::string stem_of(std::string_view name);
// The folder of a document's file: the path's parent folder; "" when that is the root
// folder (so that folder + "/" + name stays a path there); "." without a path or without
// a folder in it. Only "/" separates: on Linux "\" is a file-name character.
std::string folder_of(const std::optional<std::string>& path);
// The channel names of the forms: the composite, the colour channels of the effective mode
// (Bitmap and Duotone as Grayscale, Indexed and Multichannel as RGB), the document's alpha
// channels, then "transparency", "mask", "selection".
std::vector<std::string> channel_list(const Document& doc);

// The file name Export Contents and Convert to Linked suggest for a smart object's stored
// source name: its last component only (the name comes from the file, "../../.bashrc"),
// so that the dialog starts in the document's folder; "contents" when nothing is left.
std::string contents_name(std::string_view stored);

// The form of Open EXR Parts over "file.exrParts"'s listing of `path`: "path", "view"
// ("both", "left", "right"), "precomp", then "group/<name>" (off) and "part/<name>" (on for
// the first part of more than two channels), the cryptomatte entries under "cryptomatte",
// with their labels ("beauty (4×2, 4 ch)").
json::Object exr_chooser(const std::string& path, const json::Value& listing);

// The interface rows of the front end's ids.
std::span<const ui_commands::CommandRow> command_rows();

}  // namespace brevanto::interface::view_cmds
