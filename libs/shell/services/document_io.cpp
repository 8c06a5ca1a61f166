#include "shell/services/document_io.hpp"

#include <SDL2/SDL.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "codecs/decode.hpp"
#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "format/store/atomic_file.hpp"
#include "io/export.hpp"
#include "shell/services/child_process.hpp"
#include "shell/services/services.hpp"

namespace brevanto::shell::services {

namespace {

bool on_wayland() {
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return w != nullptr && *w != '\0';
}

// A private temporary file holding the bytes; removed by the destructor.
struct DocIoTempFile {
  std::string path;
  ~DocIoTempFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

std::optional<std::string> write_temp(DocIoTempFile& file, std::span<const std::uint8_t> bytes) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/brevanto-clip-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return "could not make a temporary file for the clipboard";
  ::close(fd);
  file.path = pattern;
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return write_atomic(file.path, view);
}

}  // namespace

namespace {

// The save of a file whose bytes are written to the temporary file while they are being
// encoded (the native document: each object as soon as it is compressed). A cancel while
// it encodes stops the writing at the next piece; the writer claims the file only once
// every byte is in the temporary file, before it is flushed and renamed over the target,
// so a save cancelled or failed before then leaves the old file whole.
std::expected<std::vector<std::string>, std::string> save_streamed(const Document& doc, const std::string& path,
                                                                   const io::ExportOptions& options, const JobCtx& ctx,
                                                                   std::atomic<std::uint8_t>& phase) {
  std::atomic<bool> cancelled{false}, write_refused{false};
  std::optional<std::string> refused;  // the export's own failure
  std::vector<std::string> warnings;
  const ErrorText failure = write_atomic_stream_with(RealFs(), path, [&](ByteWriter out) -> IoStatus {
    auto made = io::export_to(doc, path, options, [&](std::span<const std::uint8_t> piece) {
      if (ctx.is_cancelled() || phase.load(std::memory_order_acquire) == kSaveCancelled) {
        cancelled.store(true, std::memory_order_relaxed);
        return false;
      }
      if (out(piece)) return true;
      write_refused.store(true, std::memory_order_relaxed);
      return false;
    });
    if (!made && !cancelled.load() && !write_refused.load()) refused = made.error().message();
    if (made && !claim_save(ctx, phase)) cancelled.store(true);
    if (!made || cancelled.load()) return std::unexpected(IoError::with_message(IoKind::Other, "cancelled"));
    ctx.progress("Writing", 0.0f);
    warnings = std::move(*made);
    return {};
  });
  if (cancelled.load()) return std::unexpected(std::string("cancelled"));
  if (refused) return std::unexpected(std::move(*refused));
  if (failure) return std::unexpected(std::move(*failure));
  return warnings;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> save_file(const Document& doc, const std::string& path,
                                                               const io::ExportOptions& options, const JobCtx& ctx,
                                                               std::atomic<std::uint8_t>& phase) {
  ctx.progress("Encoding", 0.0f);
  if (io::streams(path, options)) return save_streamed(doc, path, options, ctx, phase);
  std::expected<io::ExportResult, io::IoError> encoded = io::export_(doc, path, options);
  if (!encoded) return std::unexpected(encoded.error().message());
  if (!claim_save(ctx, phase)) return std::unexpected(std::string("cancelled"));
  ctx.progress("Writing", 0.0f);
  const std::string_view bytes(reinterpret_cast<const char*>(encoded->bytes.data()), encoded->bytes.size());
  if (ErrorText failure = write_atomic(path, bytes)) return std::unexpected(std::move(*failure));
  return std::move(encoded->warnings);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::uint32_t width, std::uint32_t height,
                                                                 std::span<const std::uint8_t> rgba) {
  auto image = codecs::Image::from_raw(width, height, codecs::ChannelLayout::Rgba, codecs::SampleType::U8,
                                       std::vector<std::uint8_t>(rgba.begin(), rgba.end()));
  if (!image) return std::unexpected(image.error().message());
  auto png = codecs::encode(*image, codecs::Format::Png, codecs::EncodeOptions{});
  if (!png) return std::unexpected(png.error().message());
  return std::move(*png);
}

std::optional<std::string> set_clipboard_image(std::uint32_t width, std::uint32_t height,
                                               std::span<const std::uint8_t> rgba,
                                               blake3::Digest* written) {
  auto png = encode_png(width, height, rgba);
  if (!png) return png.error();
  DocIoTempFile file;
  if (auto failure = write_temp(file, *png)) return failure;
  // The tool reads the whole file, then serves the selection from a process of its own.
  const std::vector<std::string> argv =
      on_wayland() ? std::vector<std::string>{"wl-copy", "--type", "image/png"}
                   : std::vector<std::string>{"xclip", "-selection", "clipboard", "-t", "image/png", "-i", file.path};
  const child::Outcome run = child::run(argv, false, child::RunOptions{.stdin_file = file.path, .max_output = child::kMaxCapturedOutput, .timeout = std::nullopt});
  if (!run.started) return run.start_error;
  if (run.status != 0) return argv[0] + " exited with status " + std::to_string(run.status);
  if (written != nullptr) *written = blake3::hash(*png);
  return std::nullopt;
}

std::optional<RgbaImage> clipboard_png_to_rgba(std::span<const std::uint8_t> png) {
  if (png.empty() || png.size() > kClipboardPngLimit) return std::nullopt;
  codecs::Limits limits;
  limits.max_pixels = kClipboardPixelLimit;
  limits.max_alloc = kClipboardPixelLimit * 8;
  auto image = codecs::decode_as_with(codecs::Format::Png, png, limits);
  if (!image) return std::nullopt;
  RgbaImage out{image->width, image->height, image->to_rgba8()};
  return out;
}

std::optional<std::vector<std::uint8_t>> get_clipboard_png() {
  const std::vector<std::string> argv =
      on_wayland() ? std::vector<std::string>{"wl-paste", "--no-newline", "--type", "image/png"}
                   : std::vector<std::string>{"xclip", "-selection", "clipboard", "-t", "image/png", "-o"};
  // One byte over the limit tells an over-large image from one that just fits.
  // A clipboard owner that never finishes its answer does not keep the read waiting.
  const child::Outcome run = child::run(argv, true,
                                        child::RunOptions{.stdin_file = std::nullopt,
                                                          .max_output = kClipboardPngLimit + 1,
                                                          .timeout = kClipboardReadTimeout});
  if (!run.started || run.status != 0 || run.out.empty() || run.out.size() > kClipboardPngLimit)
    return std::nullopt;
  const auto* data = reinterpret_cast<const std::uint8_t*>(run.out.data());
  return std::vector<std::uint8_t>(data, data + run.out.size());
}

std::optional<RgbaImage> get_clipboard_image() {
  std::optional<std::vector<std::uint8_t>> png = get_clipboard_png();
  if (!png) return std::nullopt;
  return clipboard_png_to_rgba(*png);
}

void wake_main_loop() {
  SDL_Event e{};
  e.type = SDL_USEREVENT;
  (void)SDL_PushEvent(&e);
}

}  // namespace brevanto::shell::services
