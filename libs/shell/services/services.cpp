#include "shell/services/services.hpp"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "format/store/atomic_file.hpp"
#include "shell/app_dirs/app_dirs.hpp"
#include "base/utf8.hpp"
#include "shell/services/child_process.hpp"

namespace brevanto::shell {

namespace services {

namespace {

std::string os_error(int err) { return std::error_code(err, std::generic_category()).message(); }

bool write_whole(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> prefs_file() {
  const auto& dir = app_dirs::current().dir;
  if (!dir) return std::nullopt;
  return *dir / "preferences.json";
}

ErrorText write_atomic_with(const AtomicFs& fs, const std::filesystem::path& path, std::string_view bytes) {
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return write_atomic_stream_with(fs, path, [data](ByteWriter write) -> IoStatus {
    (void)write(data);  // a refused write is the writer's to report
    return {};
  });
}

ErrorText write_atomic_stream_with(const AtomicFs& fs, const std::filesystem::path& path, ByteProducer produce) {
  if (path.native().find('\0') != std::string::npos) return path.string() + ": not a file path";
  // A save never makes folders: a folder that is gone is the system's own answer.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  struct stat folder_st {};
  if (::stat(folder.c_str(), &folder_st) != 0) return os_error(errno);
  if (!S_ISDIR(folder_st.st_mode)) return os_error(ENOTDIR);
  // What killed saves of this path left goes first, so that they never pile up.
  (void)remove_dead_temp_files_of(fs, path);
  if (auto written = atomic_write_stream_with(fs, 100, 3, path, produce); !written) return written.error().message();
  return std::nullopt;
}

ErrorText write_atomic(const std::filesystem::path& path, std::string_view bytes) {
  return write_atomic_with(RealFs(), path, bytes);
}

std::size_t remove_stale_save_temps(const std::vector<std::string>& paths) {
  const RealFs real;
  std::size_t removed = 0;
  for (const std::string& path : paths)
    if (!path.empty() && path.find('\0') == std::string::npos)
      removed += remove_dead_temp_files_of(real, std::filesystem::path(path));
  return removed;
}

ErrorText append_text(const std::filesystem::path& path, std::string_view text) {
  // The path comes from a preference: the text goes into an existing regular file or a
  // new one, never through a symbolic link (O_NOFOLLOW refuses one with ELOOP) and never
  // into a device or a pipe (O_NONBLOCK keeps a pipe without a reader from holding the
  // open; the type is checked on the opened file, so nothing can swap it in between).
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) return errno == ELOOP ? std::string("the file is a symbolic link") : os_error(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::string("not a regular file");
  }
  const bool ok = write_whole(fd, text);
  const int err = errno;
  ::close(fd);
  if (!ok) return os_error(err);
  return std::nullopt;
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (in.bad() || utf8::decode_lossy(text) != text) return std::nullopt;
  return text;
}

ErrorText open_url(std::string_view target) {
  // xdg-open takes no "--": a target beginning with "-" would be read as an option.
  if (target.empty()) return std::string("there is no address to open");
  if (target.front() == '-') return "refused to open \"" + std::string(target) + "\": it begins with \"-\"";
  const auto run = child::run({"xdg-open", std::string(target)}, false);
  if (!run.started) return run.start_error;
  if (run.status != 0) return "xdg-open exited with status " + std::to_string(run.status);
  return std::nullopt;
}

bool document_link_allowed(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

ErrorText open_document_link(std::string_view url) {
  if (!document_link_allowed(url))
    return "refused to open \"" + std::string(url) + "\": only http, https and mailto links are opened";
  return open_url(url);
}

void platform_beep() {
  std::fputc(0x07, stdout);
  std::fflush(stdout);
}

ErrorText set_clipboard_text(const std::string& text) {
  if (SDL_SetClipboardText(text.c_str()) != 0) return std::string(SDL_GetError());
  // On X11 SDL leaves the selection-ownership claim in the connection's output buffer,
  // where it waits for the next event pump; a program that reads the clipboard meanwhile
  // finds no owner and gets nothing. Pumping now sends the claim before we report success
  // (the events it gathers stay queued for the frame loop).
  SDL_PumpEvents();
  return std::nullopt;
}

std::optional<std::string> get_clipboard_text() {
  if (!SDL_HasClipboardText()) return std::nullopt;
  char* t = SDL_GetClipboardText();
  if (t == nullptr) return std::nullopt;
  std::string s = t;
  SDL_free(t);
  return s;
}

}  // namespace services

Services native_services() {
  Services s;
  s.file_dialog = file_dialog::show_file_dialog;
  s.write_file = services::write_atomic;
  s.open_url = services::open_url;
  s.beep = services::platform_beep;
  s.set_clipboard_text = services::set_clipboard_text;
  s.get_clipboard_text = services::get_clipboard_text;
  s.load_prefs_text = []() -> std::optional<std::string> {
    const auto file = services::prefs_file();
    if (!file) return std::nullopt;
    return services::read_text_file(*file);
  };
  s.save_prefs_text = [](std::string_view text) -> ErrorText {
    const auto file = services::prefs_file();
    if (!file) return "no config directory";
    return services::write_atomic(*file, text);
  };
  s.append_text = services::append_text;
  return s;
}

}  // namespace brevanto::shell
