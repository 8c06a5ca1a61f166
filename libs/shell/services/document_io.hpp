// The host's document services that run the file formats for the interface: the save
// writer of background saves, PNG encoding of raw pixels, and images through the system
// clipboard (as image/png, carried by xclip on X11 and wl-copy/wl-paste on Wayland).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "background/saving/save_job.hpp"
#include "format/hash/blake3.hpp"

namespace brevanto {
class JobCtx;
struct Document;
}  // namespace brevanto

namespace brevanto::io {
struct ExportOptions;
}

namespace brevanto::shell::services {

// The shared save phase and the writer's claim of the file (background/saving).
using background::claim_save;
using background::kSaveCancelled;
using background::kSavePreparing;
using background::kSaveWriting;

// The save writer of a background save, on the job's thread: "Encoding" at 0, the
// document encoded in memory for the path's format (failure: the export error's text),
// the claim (failure: "cancelled", nothing written), "Writing" at 0, the bytes written
// atomically (the old file stays whole on failure). Success: the export's warnings.
std::expected<std::vector<std::string>, std::string> save_file(const Document& doc, const std::string& path,
                                                               const io::ExportOptions& options, const JobCtx& ctx,
                                                               std::atomic<std::uint8_t>& phase);

// RGBA rows top down as a PNG file with the codec's default options; the codec's error
// text otherwise.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::uint32_t width, std::uint32_t height,
                                                                 std::span<const std::uint8_t> rgba);

// The most PNG bytes read from the clipboard, and the most pixels a clipboard image may
// decode to (2^28, a gigabyte of RGBA): anything larger is no image.
inline constexpr std::size_t kClipboardPngLimit = std::size_t{256} << 20;
inline constexpr std::uint64_t kClipboardPixelLimit = std::uint64_t{1} << 28;
// How long a read of the clipboard may take before its tool is stopped (nothing read).
inline constexpr std::chrono::milliseconds kClipboardReadTimeout{30'000};

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Puts the image on the system clipboard as image/png; an error text, or nothing. When it
// is written and `written` is given, that receives the BLAKE3 digest of the PNG bytes
// handed to the tool (the bytes a later read serves back).
std::optional<std::string> set_clipboard_image(std::uint32_t width, std::uint32_t height,
                                               std::span<const std::uint8_t> rgba,
                                               blake3::Digest* written = nullptr);
// The clipboard's image/png bytes as served, undecoded; nothing when the clipboard holds
// none, the tool is missing, fails or takes longer than kClipboardReadTimeout, or the
// bytes are over kClipboardPngLimit.
std::optional<std::vector<std::uint8_t>> get_clipboard_png();
// The clipboard's image/png as RGBA; nothing when get_clipboard_png finds none or the
// image is over the limits above.
std::optional<RgbaImage> get_clipboard_image();
// The PNG bytes of a clipboard read as RGBA under the clipboard's limits (the reader's
// fuzz entry point).
std::optional<RgbaImage> clipboard_png_to_rgba(std::span<const std::uint8_t> png);

// Wakes the window's event loop for a frame; safe from any thread.
void wake_main_loop();

}  // namespace brevanto::shell::services
