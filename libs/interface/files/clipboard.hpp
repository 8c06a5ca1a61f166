// The exchange of the session clipboard with the system clipboard: the fingerprint that
// recognises an image already exchanged, the read before a paste as a job, and the export
// after a cut or copy. The import before a paste is BrevantoApp::import_os_clipboard.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "interface/core/command_result.hpp"

namespace brevanto::interface {

class BrevantoApp;

// Fingerprint of a clipboard image: (width << 32) | height, then, when there are bytes,
// the byte at index 0 and every 997th byte after it folded in (rotate left by 5 bits,
// XOR the byte). Cheap enough to run on every paste; it only has to tell the image the
// program last exchanged from a different one.
std::uint64_t clipboard_image_fingerprint(std::uint32_t width, std::uint32_t height,
                                          std::span<const std::uint8_t> rgba);

// Before a paste with background jobs on: the system clipboard is read and its image
// decoded on a job's thread (Paste's, Paste in Place's or New from Clipboard's job, after
// `id`, on the active document when there is one), and the image taken into the session
// clipboard as import_os_clipboard does, on the session's thread; then `paste` runs (from
// the jobs' upkeep, jobs_ui) under the pre-dispatch hook in force now. A job on the active
// document refuses it at once, as it refuses an edit. {"job": n, "pending": true}.
CommandResult read_clipboard_then(BrevantoApp& app, std::string_view id,
                                  std::function<CommandResult(BrevantoApp&)> paste);

// After a successful cut or copy: the clipboard no longer comes from the system, and with
// the "exportClipboard" preference on, a host writer and a clip of positive size, the
// clip's pixels go to the system clipboard as 8-bit RGBA. A written image's fingerprint is
// remembered so that the next paste does not import it back; a writer error leaves the
// fingerprint as it was.
void export_clipboard(BrevantoApp& app);

}  // namespace brevanto::interface
