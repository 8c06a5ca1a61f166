// The exchange of the session clipboard with the system clipboard: the fingerprint that
// recognises an image already exchanged, the read before a paste as a job, and the export
// after a cut or copy. The import before a paste is BrevantoApp::import_os_clipboard.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "format/hash/blake3.hpp"
#include "geom/geom.hpp"
#include "interface/core/command_result.hpp"
#include "raster/surface.hpp"

namespace brevanto::interface {

class BrevantoApp;
struct ClipboardImage;

// The exports of copies to the system clipboard, shared between the session's thread and
// the thread that writes them (held by the application object's jobs records). Each export
// is numbered when its copy asks for it; one thread at a time writes them, oldest first, and
// an export not begun when a later one is asked for is dropped (the later copy replaces its
// image anyway), so the system clipboard ends with the last copy. `finished` is the number
// up to which every export has ended (written, refused by the writer, failed or dropped): a
// paste waits until it reaches the last number asked for before the paste, so that it never
// reads the image a copy replaces. Everything below `m` is read and written under it.
struct ClipboardExports {
  struct Export {
    std::uint64_t number = 0;
    Surface surface;  // the clip's surface (its tiles shared, never written here)
    Rect bounds;
    std::function<std::expected<blake3::Digest, std::string>(const ClipboardImage&)> writer;
  };
  std::mutex m;
  std::condition_variable changed;  // announces every change of the fields below
  std::uint64_t asked = 0;
  std::uint64_t finished = 0;
  std::optional<Export> queued;
  bool writing = false;  // a thread drains the queue
  // The number, fingerprint and digest (of the bytes the writer handed over) of the latest
  // export written.
  std::uint64_t written = 0;
  std::optional<std::uint64_t> written_fingerprint;
  std::optional<blake3::Digest> written_digest;
  std::size_t waiters = 0;  // threads waiting for exports to end
};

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
// The bytes read are decoded only when their digest differs from that of the image last
// exchanged or the session clipboard is empty: the program's own copy is recognised
// without decoding it back.
CommandResult read_clipboard_then(BrevantoApp& app, std::string_view id,
                                  std::function<CommandResult(BrevantoApp&)> paste);

// After a successful cut or copy: the clipboard no longer comes from the system, and with
// the "exportClipboard" preference on, a host writer and a clip of positive size, the
// clip's pixels go to the system clipboard as 8-bit RGBA. A written image's fingerprint and
// the digest of its bytes are remembered so that the next paste does not import it back; a
// writer error leaves them as they were. With background jobs off the image is written before this returns
// (after an export still being written); with them on, it is read, encoded and written on
// the exports' own thread (ClipboardExports) and its fingerprint taken in later
// (take_exported_fingerprint). A paste, with or without background jobs, reads the system
// clipboard only once every export asked for before it has ended, waiting up to
// `JobsUi::clipboard_export_wait`; past that the paste fails and says why.
void export_clipboard(BrevantoApp& app);
// The fingerprint and digest of the latest export written, when it is newer than the one
// taken in last, become the application's `clipboard_fingerprint` and `clipboard_digest`
// (on the session's thread; the jobs' upkeep calls it every frame).
void take_exported_fingerprint(BrevantoApp& app);
// Waits up to `limit` for every export asked for so far to end, then takes in the
// fingerprint; whether they all ended. The program's end calls it before the session goes.
bool finish_clipboard_exports(BrevantoApp& app, std::chrono::milliseconds limit);
// Waits up to `limit` until some thread waits for the exports to end (a paste's read, the
// program's end), for a caller that must know it is held before it lets an export go on;
// whether one did.
bool await_clipboard_export_waiter(ClipboardExports& exports, std::chrono::milliseconds limit);

}  // namespace brevanto::interface
