/*
 * Runs the print commands: lays the document out on a page, writes that page as a PDF and hands it
 * to `lp`, or keeps it for the caller. One function does the work for Print and Print One Copy;
 * colour conversion and flattening happen in a scratch session, so the user's document stays as it
 * is. The PDF goes to the named output or to a private temporary file, which is removed after `lp`
 * or passed to the session as the dry-run sheet. The settings are remembered and the "print" event
 * fired only once all this has succeeded, and Print One Copy starts from those settings.
 */
#include "engine/commands/print/print_cmds.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "base/utf8.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/automate/script_events.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/file/file_info.hpp"
#include "engine/commands/file/per_file.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/print/print_layout.hpp"
#include "engine/commands/print/package.hpp"
#include "engine/commands/print/print_pdf.hpp"
#include "engine/commands/print/print_records.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that `lp` runs
// with this process's environment.
extern char** environ;

namespace brevanto::print_cmds {

namespace {

constexpr std::array<std::string_view, 1> kPrintFileMenu{"File"};
constexpr std::array<std::string_view, 2> kPrintExportMenu{"File", "Export"};

constexpr std::string_view kPrintOneCopyNote = "(the last Print settings, one copy; any Print key overrides)";

// The PDF of a print that names no output: a file of its own in a new private folder of
// the temporary folder (mkdtemp, mode 0700), created exclusively and never through a link,
// so nothing another user planted there is followed or overwritten. Once lp has taken it
// (or failed to), the file and its folder go (`remove`).
struct SpoolFile {
  std::string folder;
  std::string path;
  // The file goes first, since rmdir takes only an empty folder. The names are cleared, so a
  // second call does nothing. There is no destructor: the holder either calls this or hands the
  // names on.
  void remove() {
    if (!path.empty()) ::unlink(path.c_str());
    if (!folder.empty()) ::rmdir(folder.c_str());
    path.clear(), folder.clear();
  }
};

std::expected<SpoolFile, EngineError> write_spool_file(const std::string& stem, std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  // mkdtemp writes the real name over the six X in place, hence a string of its own. Without a
  // usable temporary folder "/tmp" serves.
  std::string pattern = (ec ? std::filesystem::path("/tmp") : tmp).string() + "/brevanto-print-XXXXXX";
  // The 22 characters cut from the message are "/brevanto-print-XXXXXX", which leaves the
  // temporary folder's name.
  if (::mkdtemp(pattern.data()) == nullptr)
    return std::unexpected(EngineError::failed("cannot make a private folder for the print file in " +
                                               pattern.substr(0, pattern.size() - 22) + ": " + std::strerror(errno)));
  SpoolFile f;
  f.folder = pattern;
  // `stem` must hold no "/", or the name would point below the new folder; do_print sanitizes it
  // first.
  const std::string path = pattern + "/" + stem + "-print.pdf";
  // O_CLOEXEC keeps the descriptor out of any program started meanwhile.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // errno is saved before the clean-up, whose own calls may change it. `path` is not yet
    // recorded, so only the folder is removed.
    const int e = errno;
    f.remove();
    return std::unexpected(EngineError::failed("cannot create " + path + ": " + std::strerror(e)));
  }
  f.path = path;
  std::size_t done = 0;
  // write may take fewer bytes than offered: if 4096 of 10000 go, the next round starts at 4096.
  // An interrupted call is repeated, and a return of 0, which sets no errno, counts as EIO so the
  // loop cannot spin.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : EIO;
      ::close(fd);
      f.remove();
      return std::unexpected(EngineError::failed("cannot write " + path + ": " + std::strerror(e)));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so the file counts as written only
  // after this succeeds.
  if (::close(fd) != 0) {
    const int e = errno;
    f.remove();
    return std::unexpected(EngineError::failed("cannot write " + path + ": " + std::strerror(e)));
  }
  return f;
}

// `error` has a meaning only while `started` is false; `status` is the exit code, or -1 when the
// program did not exit by itself.
struct PrintRun {
  bool started = false;
  std::string error;  // when not started
  int status = -1;
  std::string out, err;
};

// Runs argv (argv[0] looked up in PATH, no shell) with standard output and error captured.
PrintRun print_spawn(const std::vector<std::string>& argv) {
  PrintRun r;
  int out[2], err[2];
  // Both pipes are close-on-exec; dup2 in the child yields descriptors 1 and 2 without that flag,
  // so the child keeps just those two ends.
  if (pipe2(out, O_CLOEXEC) != 0) return r.error = std::strerror(errno), r;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]), close(out[1]);
    return r.error = std::strerror(errno), r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // A program that reads standard input meets its end at once instead of waiting on ours.
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, err[1], STDERR_FILENO);
  std::vector<char*> args;
  // The pointers borrow from `argv`, which must live until the spawn call returns. posix_spawnp
  // wants non-const pointers and a null at the end.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write ends must go before reading: while one stays open, the pipe never reports
  // its end and the loop below would not finish.
  close(out[1]), close(err[1]);
  // posix_spawnp returns its error number rather than setting errno.
  if (rc != 0) {
    close(out[0]), close(err[0]);
    return r.error = std::strerror(rc), r;
  }
  r.started = true;
  // Both pipes are watched together. Reading one to its end first could lock up: the child may
  // fill the other pipe and wait for room there, never closing the first.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_fds = 2;
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      // Past 1 MiB the text is still read but dropped, so a talkative child is not blocked on a
      // full pipe. The size is tested before the append, so a sink can end up to 4095 bytes over.
      if (n > 0 && sinks[i]->size() < (std::size_t{1} << 20)) sinks[i]->append(buf, static_cast<std::size_t>(n));
      // End of file or an error retires the pipe; poll passes over an entry whose descriptor is
      // -1.
      if (n <= 0) close(fds[i].fd), fds[i].fd = -1, --open_fds;
    }
  }
  int status = 0;
  // Collects the child's exit status, trying again after a signal; without it the child would stay
  // behind as a zombie.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string print_trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  // Text of nothing but blanks has no first character to keep and gives an empty string.
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

// JSON has no infinity or NaN, so such a value is reported as null.
json::Value print_finite(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

std::uint8_t print_byte(float v) {
  // The negated test sends NaN to 0 as well. Between the ends the value is rounded: 0.5 gives
  // 127.5 and so 128.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(static_cast<double>(v) * 255.0));
}

// Print's keys beyond the layout's are read as any JSON value (null included), so a value
// of another type counts as absent rather than being refused.
const std::string* print_text(const SettingKey& k) { return k.found ? k.found->if_string() : nullptr; }
// Nothing is kept apart from false, because the default differs by caller: "bpc" is on when
// absent, "labels" off, and "send" depends on "output".
std::optional<bool> print_flag(const SettingKey& k) {
  if (!k.found || k.found->if_bool() == nullptr) return std::nullopt;
  return *k.found->if_bool();
}

std::expected<json::Value, EngineError> do_print(Session& s, const json::Value& params, std::string_view id) {
  // `id` names the calling command in the errors. Until the PDF bytes are ready nothing of the
  // session is changed, so a refused print leaves the last dry run's sheet in place.
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto layout_ = layout(*st->doc, params, id);
  if (!layout_) return std::unexpected(std::move(layout_.error()));
  // The layout may place the image anywhere, but the page is written as PDF numbers, whose
  // magnitude a PDF keeps below 3.403e38 (the largest real of its implementation limits);
  // a larger one (a "scale" of 1e300, say) would be written as a wrong number.
  {
    const PrintLayout& l = *layout_;
    constexpr double kPdfLargest = 3.403e38;
    for (const double v : {l.x, l.y, l.width, l.height, l.paper_width, l.paper_height})
      if (!(std::fabs(v) < kPdfLargest))
        return std::unexpected(EngineError::invalid_params(
            id, "the page does not fit a PDF: \"paper\", \"scale\", \"top\" and \"left\" must keep the sheet "
                "and the image within 3.4e38 points"));
  }
  const auto keys = commands::read_keys<PrintKeys>(params);
  const PrintKeys* const p = &keys;
  const std::shared_ptr<const Document> source = st->doc;
  Session scratch;
  scratch.add_document(Document(*source));
  // An empty result means the command succeeded.
  const auto run = [&scratch](std::string_view cmd, json::Value args) -> std::optional<EngineError> {
    auto done = scratch.execute(cmd, std::move(args));
    if (!done) return std::move(done.error());
    return std::nullopt;
  };
  const ColorMode mode = source->mode;
  // The page image is written with one, three or four channels, so every other mode is turned into
  // RGB first.
  if (mode != ColorMode::Grayscale && mode != ColorMode::Rgb && mode != ColorMode::Cmyk)
    if (auto e = run("image.mode.rgb", json::Value(json::Object{}))) return std::unexpected(std::move(*e));
  const std::string handling = print_text(p->color_handling) ? *print_text(p->color_handling) : "printerManages";
  json::Object color{{"colorHandling", json::Value(handling)}};
  if (handling == "separations")
    return std::unexpected(EngineError::invalid_params(
        id, "Separations printing is not supported; use brevantoManages with a CMYK printer profile"));
  if (handling == "brevantoManages") {
    const std::string* profile = print_text(p->printer_profile);
    if (profile == nullptr) return std::unexpected(EngineError::invalid_params(id, R"("brevantoManages" needs a "printerProfile")"));
    // The intent is passed on unread, for edit.convertToProfile to judge; absent, it is
    // "relative".
    const json::Value intent = p->intent.found ? *p->intent.found : json::Value("relative");
    const bool bpc = print_flag(p->bpc).value_or(true);
    if (auto e = run("edit.convertToProfile", json::Value(json::Object{{"profile", json::Value(*profile)},
                                                                          {"intent", intent},
                                                                          {"bpc", json::Value(bpc)}})))
      return std::unexpected(std::move(*e));
    color["printerProfile"] = json::Value(*profile);
    color["intent"] = intent;
    color["bpc"] = json::Value(bpc);
  } else if (handling != "printerManages" && handling != "noColorManagement") {
    return std::unexpected(EngineError::invalid_params(
        id, "unknown colorHandling `" + handling + "` (printerManages|brevantoManages|noColorManagement)"));
  }
  PrintPage page;
  {
    const Document& d = *scratch.active_state()->doc;
    PrintImage& img = page.image;
    img.width = d.width;
    img.height = d.height;
    if (d.icc_profile && handling != "noColorManagement") img.icc = std::vector<std::uint8_t>(d.icc_profile->begin(), d.icc_profile->end());
    if (d.mode == ColorMode::Cmyk) {
      if (auto e = run("layer.flattenImage", json::Value(json::Object{}))) return std::unexpected(std::move(*e));
      // Fetched again, as the flatten may have replaced the document `d` refers to; from here on
      // only `flat` is read.
      const Document& flat = *scratch.active_state()->doc;
      if (flat.layers.empty() || flat.layers.front().content.kind() != LayerContent::Kind::Raster)
        return std::unexpected(EngineError::failed("nothing to print"));
      const std::vector<float> v = flat.layers.front().content.get<Surface>().read_region(
          Rect{0, 0, static_cast<std::int32_t>(flat.width), static_cast<std::int32_t>(flat.height)});
      img.channels = 4;
      img.pixels.reserve(v.size() / 5 * 4);
      // The region holds five floats per pixel: the four inks are kept and the fifth is passed
      // over, so two pixels, ten floats, give eight bytes.
      for (std::size_t i = 0; i + 4 < v.size(); i += 5)
        for (std::size_t k = 0; k < 4; ++k) img.pixels.push_back(print_byte(v[i + k]));
    } else {
      auto flat = render_tiled(std::make_shared<const Document>(d),
                               Rect{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)}, 256);
      if (!flat) return std::unexpected(EngineError::failed(flat.error().message()));
      // Paper stands in for transparency: see-through pixels are blended onto white. Grayscale
      // then keeps only the first component of each pixel.
      const Buffer white = flat->over_background({1.0f, 1.0f, 1.0f});
      img.channels = d.mode == ColorMode::Grayscale ? 1 : 3;
      img.pixels.reserve(white.pixels.size() * img.channels);
      for (const Px& px : white.pixels)
        for (unsigned k = 0; k < img.channels; ++k) img.pixels.push_back(print_byte(px[k]));
    }
  }
  if (print_flag(p->description).value_or(false)) {
    const json::Value info = file_cmds::read_file_info(source->metadata.xmp);
    // File Info's own key, not one of the command's parameters.
    constexpr std::string_view kFileInfoDescription = "description";
    if (const json::Value* v = info.find(kFileInfoDescription); v != nullptr && v->is_string()) page.description = *v->if_string();
  }
  if (print_flag(p->labels).value_or(false)) page.label = source->name;
  const print_cmds::PrintLayout& l = *layout_;
  page.paper_width = l.paper_width, page.paper_height = l.paper_height;
  page.x = l.x, page.y = l.y, page.width = l.width, page.height = l.height;
  page.corner_crop_marks = l.corner_crop_marks, page.center_crop_marks = l.center_crop_marks;
  page.registration_marks = l.registration_marks, page.emulsion_down = l.emulsion_down;
  const std::string* output = print_text(p->output);
  // Naming an output means "write the file only" unless "send" says otherwise: {"output": "a.pdf"}
  // prints nothing, and with "send": true it does both.
  const bool send = print_flag(p->send).value_or(output == nullptr);
  double copies_v = 1.0;
  // Rounded, then held to 1..999: 2.5 gives 3, 0 gives 1, 5000 gives 999. A value that is no
  // finite number leaves one copy, since NaN would pass through the clamp into the integer cast.
  if (const json::Value* c = p->copies.found; c && c->if_number() != nullptr && std::isfinite(c->if_number()->as_f64()))
    copies_v = std::clamp(std::round(c->if_number()->as_f64()), 1.0, 999.0);
  const auto copies = static_cast<std::uint32_t>(copies_v);
  const bool dry = print_flag(p->dry_run).value_or(false);
  const std::vector<std::uint8_t> pdf = print_pdf(page);
  // The previous dry run's sheet goes before a new print is made.
  s.family_states.of<print_cmds::PrintState>(print_cmds::kPrintStateType).dry_run.reset();
  // Stays empty when the caller names an output, so the removal after `lp` never touches the
  // caller's file.
  SpoolFile spool;
  std::string pdf_path;
  if (output != nullptr) {
    pdf_path = *output;
    if (auto w = file_cmds::write_export(s, "Print", pdf_path, pdf); !w) return std::unexpected(std::move(w.error()));
  } else {
    auto made = write_spool_file(file_cmds::sanitize(file_cmds::stem(source->name)), pdf);
    if (!made) return std::unexpected(std::move(made.error()));
    spool = std::move(*made);
    pdf_path = spool.path;
  }
  // Each argument is an element of its own and no shell reads them, so spaces and quotes in names
  // need no escaping. Three copies of "poster" on "Office" give: lp -d Office -n 3 -t poster, then
  // the PDF's path.
  std::vector<std::string> argv{"lp"};
  if (const std::string* printer = print_text(p->printer); printer != nullptr && !printer->empty())
    argv.insert(argv.end(), {"-d", *printer});
  if (copies >= 2) argv.insert(argv.end(), {"-n", std::to_string(copies)});
  // A path that begins with "-" is made relative-explicit so that lp reads it as a file.
  argv.insert(argv.end(), {"-t", source->name, pdf_path.starts_with("-") ? "./" + pdf_path : pdf_path});
  json::Value spooler;
  bool sent = false;
  // A dry run wins over "send": the command is reported in the result but not run.
  if (send && !dry) {
    const PrintRun r = print_spawn(argv);
    // lp has copied the file into the spooler (or failed): the private copy goes.
    spool.remove();
    if (!r.started) return std::unexpected(EngineError::failed("could not run `lp` (CUPS): " + r.error));
    // Returns before the settings are remembered and the event fired; a PDF written to a named
    // output stays.
    if (r.status != 0) return std::unexpected(EngineError::failed("lp failed: " + print_trim(utf8::decode_lossy(r.err))));
    sent = true;
    spooler = json::Value(print_trim(r.out));
  } else if (!spool.path.empty()) {
    // Not spooled: the session holds the sheet for the caller until the next print or its
    // end, so that dry runs leave nothing behind in the temporary folder.
    s.family_states.of<print_cmds::PrintState>(print_cmds::kPrintStateType).dry_run =
        std::make_shared<const print_cmds::DryRunSheet>(spool.folder, spool.path);
    // The sheet owns the file and folder from here on, so the names are dropped to leave one
    // owner.
    spool.path.clear(), spool.folder.clear();
  }
  json::Value remembered = params;
  // Dropped so that Print One Copy neither writes over the earlier output nor turns into a dry
  // run. A dry run's other settings are remembered like those of a real print.
  if (json::Object* o = remembered.if_object()) o->erase("output"), o->erase("dryRun");
  last_print(s) = std::move(remembered);
  (void)automate_cmds::fire_event(s, "print");
  json::Array command;
  for (const std::string& a : argv) command.emplace_back(a);
  json::Object out;
  out["pdf"] = json::Value(pdf_path);
  out["bytes"] = json::Value(static_cast<std::uint64_t>(pdf.size()));
  out["paper"] = json::Value(json::Array{print_finite(l.paper_width), print_finite(l.paper_height)});
  out["imageRect"] = json::Value(json::Array{print_finite(l.x), print_finite(l.y), print_finite(l.width), print_finite(l.height)});
  out["emulsionDown"] = json::Value(l.emulsion_down);
  // The layout keeps the scale as a fraction: 0.5 is reported as 50.
  out["scale"] = print_finite(l.scale * 100.0);
  out["copies"] = json::Value(static_cast<std::uint64_t>(copies));
  out["command"] = send ? json::Value(std::move(command)) : json::Value();
  out["sent"] = json::Value(sent);
  out["spooler"] = std::move(spooler);
  out["color"] = json::Value(std::move(color));
  return json::Value(std::move(out));
}

std::expected<json::Value, EngineError> print(Session& s, const json::Value& params) { return do_print(s, params, "file.print"); }

std::expected<json::Value, EngineError> print_one_copy(Session& s, const json::Value& params) {
  const std::optional<json::Value>& last = last_print(s);
  // A copy, because do_print overwrites the remembered settings that `last` refers to.
  json::Value base = last && last->is_object() ? *last : json::Value(json::Object{});
  // The given keys go over the remembered ones, and "copies" is set last, so it is 1 whatever
  // either held. Remembered {"scale": 50, "copies": 3} with {"printer": "B"} gives scale 50,
  // printer "B" and one copy, which then become the remembered settings.
  if (const json::Object* given = params.if_object())
    for (const auto& [k, v] : *given) (*base.if_object())[k] = v;
  (*base.if_object())["copies"] = json::Value(1);
  return do_print(s, base, "file.printOneCopy");
}

// The text returned is the reason the command is disabled; nothing means enabled. A work path
// alone is enough.
std::optional<std::string> has_paths(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (st->doc->paths.empty() && !st->doc->work_path) return std::string("the document has no paths");
  return std::nullopt;
}

// The layout's and the print command's readers keep their own leniency (a value of another
// type counts as absent), so the rows' records are settings keys, which give their schemas.
template <class Keys>
CommandSpec print_row(std::string_view id, std::string_view label, std::span<const std::string_view> menu,
                      EnableFn enabled, RunFn run, std::optional<std::string_view> shortcut) {
  return commands::with_schema<Keys>(CommandSpec{id, label, menu, {}, enabled, run, shortcut, true, nullptr, 0});
}

}  // namespace

std::vector<CommandSpec> specs() {
  return {
      print_row<PrintKeys>("file.print", "Print…", kPrintFileMenu, file_cmds::native_doc, print, "Cmd+P"),
      // Print's keys, handed on over the last Print settings.
      print_row<commands::NoParamsNoted<kPrintOneCopyNote>>("file.printOneCopy", "Print One Copy", kPrintFileMenu,
                                                            file_cmds::native_doc, print_one_copy, "Cmd+Alt+Shift+P"),
      print_row<PackageKeys>("file.package", "Package…", kPrintFileMenu, file_cmds::native_doc, package, std::nullopt),
      print_row<PathsToVectorFileKeys>("file.export.pathsToVectorFile", "Paths to Vector File…", kPrintExportMenu,
                                        has_paths, paths_to_vector_file, std::nullopt),
  };
}

}  // namespace brevanto::print_cmds

namespace brevanto::print_cmds {

json::Value print_state_json(const PrintState& state) { return state.last ? *state.last : json::Value(); }

// Runs when the last holder lets go: do_print drops the session's hold once the next PDF is ready.
DryRunSheet::~DryRunSheet() {
  if (!path.empty()) ::unlink(path.c_str());
  if (!folder.empty()) ::rmdir(folder.c_str());
}

// Returns the slot itself, so do_print can assign through it.
std::optional<json::Value>& last_print(Session& s) { return s.family_states.of<PrintState>(kPrintStateType).last; }

}  // namespace brevanto::print_cmds
