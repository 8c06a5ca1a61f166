/*
 * Runs the interface's file dialogs through one slot, app.pending_dialog, which holds a request
 * and the continuation that will take its answer. The pick and save functions wrap their callback
 * in such a continuation and go through file_request, which fills the slot. From then on poll
 * drives it: it hands the request to the host's service, watches a channel for the answer, empties
 * the slot and runs the continuation. An answer without a value means cancelled on every road, and
 * poll keeps failures with exactly that text off the status line.
 */
#include "interface/files/file_dialog.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "base/utf8.hpp"
#include "doc/model/document.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "format/store/atomic_file.hpp"
#include "interface/core/app.hpp"
#include "interface/files/file_open.hpp"
#include "io/import.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::file_dialog {

namespace {

// Files are read in pieces of 64 MiB.
constexpr std::uint64_t kDialogReadChunk = std::uint64_t{64} << 20;

CommandResult dialog_fail(std::string text) { return std::unexpected(std::move(text)); }

constexpr std::string_view kUnexpected = "the file dialog gave an unexpected answer";

// Ill-formed UTF-8 in the native path comes back as replacement characters, so the result is
// always valid text.
std::string lossy(const std::filesystem::path& p) { return utf8::decode_lossy(p.native()); }

}  // namespace

CommandResult file_request(BrevantoApp& app, FileDialogRequest request, Continuation then) {
  // Read before the request is moved into the slot, since the reply below still needs its kind.
  const bool save = std::holds_alternative<request::Save>(request);
  if (!app.services.file_dialog_service) return dialog_fail("cancelled");
  if (app.pending_dialog) return dialog_fail("a file dialog is already open");
  // There is no receiver yet. poll makes the channel when it hands the request over, and a request
  // still present tells it that this has not happened.
  app.pending_dialog = Pending{std::nullopt, std::move(request), std::move(then)};
  return json::Value(json::Object{{"fileDialog", save ? "save" : "open"}});
}

CommandResult open_dialog_file(BrevantoApp& app) {
  request::Pick pick{last_used_dir(app.ui.recent_files), std::nullopt, true, true};
  return file_request(app, std::move(pick), [](BrevantoApp& a, std::optional<FileDialogAnswer> answer) -> CommandResult {
    if (!answer) return dialog_fail("cancelled");
    if (auto* f = std::get_if<answer::Failed>(&*answer)) return dialog_fail(std::move(f->text));
    // open_paths reports each file that fails by itself, so its count is dropped and the command
    // succeeds even when nothing opened.
    if (auto* p = std::get_if<answer::Paths>(&*answer)) {
      (void)file_open::open_paths(a, p->paths);
      return json::Value();
    }
    // A single file is wrapped in a list of one so that it takes the same road as several.
    if (auto* c = std::get_if<answer::Contents>(&*answer)) {
      std::vector<std::pair<std::string, std::vector<std::uint8_t>>> one;
      one.emplace_back(std::move(c->name), std::move(c->bytes));
      open_contents(a, std::move(one));
      return json::Value();
    }
    if (auto* l = std::get_if<answer::ContentsList>(&*answer)) {
      open_contents(a, std::move(l->files));
      return json::Value();
    }
    // Reached by an answer of the wrong kind, such as a save path given to an open request.
    return dialog_fail(std::string(kUnexpected));
  });
}

CommandResult pick_file(BrevantoApp& app, PickedCallback callback, std::optional<std::vector<std::string>> extensions) {
  request::Pick pick{last_used_dir(app.ui.recent_files), std::move(extensions), false};
  return file_request(app, std::move(pick),
                      [callback = std::move(callback)](BrevantoApp& a, std::optional<FileDialogAnswer> answer) -> CommandResult {
                        if (!answer) return dialog_fail("cancelled");
                        if (auto* f = std::get_if<answer::Failed>(&*answer)) return dialog_fail(std::move(f->text));
                        // Reads the file here, inside poll's call of the continuation. An empty
                        // list comes back as "cancelled" and so ends as quietly as a closed
                        // dialog, while a read error keeps its text and is shown.
                        auto picked = read_picked(std::move(*answer));
                        if (!picked) return dialog_fail(std::move(picked.error()));
                        return callback(a, std::move(*picked));
                      });
}

CommandResult pick_file_bytes(BrevantoApp& app, BytesCallback callback,
                              std::optional<std::vector<std::string>> extensions) {
  // An adapter over pick_file that drops the stamp; use pick_file where the linked-file watch
  // needs it.
  return pick_file(
      app,
      [callback = std::move(callback)](BrevantoApp& a, PickedFile file) -> CommandResult {
        return callback(a, file.name, std::move(file.bytes));
      },
      std::move(extensions));
}

CommandResult pick_open_path(BrevantoApp& app, PathCallback callback, std::optional<std::vector<std::string>> extensions,
                             std::optional<std::string> title) {
  request::Pick pick{last_used_dir(app.ui.recent_files), std::move(extensions), false, false, std::move(title)};
  return file_request(app, std::move(pick),
                      [callback = std::move(callback)](BrevantoApp& a, std::optional<FileDialogAnswer> answer) -> CommandResult {
                        if (!answer) return dialog_fail("cancelled");
                        if (auto* f = std::get_if<answer::Failed>(&*answer)) return dialog_fail(std::move(f->text));
                        auto* paths = std::get_if<answer::Paths>(&*answer);
                        // Unlike in read_picked, an empty list counts here as a failure that the
                        // user sees. Of several paths the first is taken.
                        if (paths == nullptr || paths->paths.empty()) return dialog_fail("the file dialog gave no path to read");
                        return callback(a, paths->paths.front());
                      });
}

CommandResult pick_save(BrevantoApp& app, const std::string& suggested, PathCallback callback, bool own_kind) {
  Session& s = *app.session;
  // 1, 2. The active document, and the folders of documents no longer open forgotten.
  const std::optional<std::uint64_t> active =
      s.active_state() != nullptr ? std::optional<std::uint64_t>(s.active_state()->doc->id.value) : std::nullopt;
  // Runs at each save request, so entries of closed documents last no longer than until the next
  // one.
  std::erase_if(app.save_dirs, [&](const auto& entry) {
    return std::none_of(s.docs.begin(), s.docs.end(), [&](const DocState& d) { return d.doc->id.value == entry.first; });
  });
  // 3. A bare name goes into the remembered folder, else into the document file's folder.
  std::filesystem::path path(suggested);
  // With "a.psd" suggested, a remembered folder "/out" gives "/out/a.psd"; with none remembered
  // and the document at "/pics/x.psd" it gives "/pics/a.psd"; with neither the name stays bare. A
  // suggestion that already has a folder is left alone.
  if (path.parent_path().empty()) {
    const DocState* st = s.active_state();
    if (active && app.save_dirs.contains(*active))
      path = std::filesystem::path(app.save_dirs.at(*active)) / path;
    else if (st != nullptr && st->path && !std::filesystem::path(*st->path).parent_path().empty())
      path = std::filesystem::path(*st->path).parent_path() / path;
  }
  // Without an extension in the suggested name the dialog is not restricted, even with own_kind
  // set. The continuation keeps its own string copy of the extension, because it runs after this
  // call has returned.
  const std::optional<std::string_view> own = own_kind ? io::extension_of(suggested) : std::nullopt;
  return file_request(
      app, request::Save{lossy(path), own.has_value()},
      [active, own_ext = std::string(own.value_or("")), callback = std::move(callback)](
          BrevantoApp& a, std::optional<FileDialogAnswer> answer) -> CommandResult {
        if (!answer) return dialog_fail("cancelled");
        if (auto* f = std::get_if<answer::Failed>(&*answer)) return dialog_fail(std::move(f->text));
        auto* chosen = std::get_if<answer::SavePath>(&*answer);
        if (chosen == nullptr) return dialog_fail(std::string(kUnexpected));
        std::string target =
            lowercased_extension(chosen->path, a.session->prefs->file_handling.lowercase_extension);
        // Comes after the lowering, so "/out/A.PNG" with own_ext "psb" becomes "/out/A.png.psb"
        // when lowering is on, and the appended part keeps its own spelling.
        if (!own_ext.empty() && !io::has_extension(target, own_ext)) target += "." + own_ext;
        const std::filesystem::path folder = std::filesystem::path(target).parent_path();
        // Keyed by the identifier captured at the request, because another document may be active
        // by now. If that document was closed meanwhile, the next pick_save drops the entry. The
        // folder is remembered even if the callback then fails.
        if (active && !folder.empty()) a.save_dirs[*active] = lossy(folder);
        return callback(a, target);
      });
}

void poll(BrevantoApp& app, ui::Context& ctx) {
  if (!app.pending_dialog) return;
  Pending& pending = *app.pending_dialog;
  // 2. Handed to the host once; without a service the channel closes unanswered.
  if (pending.request) {
    FileDialogRequest request = std::move(*pending.request);
    // Moving out of an optional leaves it engaged. Without this reset the next frame would hand
    // over an emptied request and replace the receiver.
    pending.request.reset();
    auto [tx, rx] = channel<std::optional<FileDialogAnswer>>();
    pending.rx = std::move(rx);
    if (app.services.file_dialog_service)
      app.services.file_dialog_service(std::move(request), FileDialogReply(std::move(tx), app.services.wake));
  }
  // 3. Nothing yet: the dialog stays pending. The host's wake brings the next frame; a
  //    slow repaint stands in for a host that cannot wake the loop.
  std::optional<FileDialogAnswer> answer;
  // Does not wait. A service that replied during the call above is answered in this same frame.
  auto got = pending.rx->try_recv();
  if (auto* error = std::get_if<RecvError>(&got)) {
    // The other receive error, a closed channel, falls through with no answer, which the
    // continuation takes as cancelled.
    if (*error == RecvError::Empty) {
      ctx.request_repaint_after(0.25);
      return;
    }
  } else {
    answer = std::move(std::get<std::optional<FileDialogAnswer>>(got));
  }
  // 4. Taken out first: the continuation may file the next dialog.
  Pending taken = std::move(*app.pending_dialog);
  // The slot must be cleared explicitly, or file_request would refuse a dialog filed by the
  // continuation. The reference `pending` is dead from here on; only `taken` may be used.
  app.pending_dialog.reset();
  const CommandResult r = taken.then(app, std::move(answer));
  // At debug level, as the command road logs its commands: how the dialog's continuation
  // ended (a cancelled pick among the failures).
  if (logging::AppLogger* logger = logging::installed();
      logger != nullptr && logger->enabled(logging::Level::Debug, "brevanto_ui::commands"))
    logging::log(logging::Level::Debug, "brevanto_ui::commands",
                 std::string("file dialog answer ") + (r ? std::string("ran") : "failed: " + r.error()));
  // The continuation may have started a job (an open, a save) after this frame's job tick,
  // and a job's end does not wake the loop: the next frame comes at once and keeps the
  // frames coming while the job runs.
  ctx.request_repaint();
  // 5.
  if (!r && r.error() != "cancelled") {
    app.ui.status = r.error();
    app.ui.status_is_error = true;
  }
}

void open_contents(BrevantoApp& app, std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files) {
  // Digit runs compare by value, so "b2.psd" comes before "b10.psd". Files with identical names
  // keep the order in which the host gave them.
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return file_open::natural_cmp(a.first, b.first) < 0; });
  // One failure does not stop the rest. Only the bytes are moved, since the name is needed again
  // for the message.
  for (auto& [name, bytes] : files)
    if (std::optional<std::string> failure = file_open::open_bytes(app, name, std::move(bytes)))
      file_open::failed(app, file_open::could_not_open(name, *failure));
}

std::expected<std::uint64_t, std::string> active_doc_id(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::unexpected(std::string("no document"));
  return st->doc->id.value;
}

std::string lowercased_extension(std::string_view path, bool lowercase) {
  std::string out(path);
  if (!lowercase) return out;
  // The search for the dot is confined to the last path component, so a dot in a folder name is
  // not taken for an extension.
  const std::size_t slash = out.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view name = std::string_view(out).substr(start);
  if (name.empty() || name == "." || name == "..") return out;
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return out;
  const std::string_view ext = name.substr(dot + 1);
  // An extension that is not well-formed UTF-8 is left untouched.
  if (utf8::decode_lossy(ext) != ext) return out;
  if (std::none_of(ext.begin(), ext.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return out;
  // In "/a.B/Photo.JPG" start is 5 and dot is 5, so the loop begins at index 11, the "J", and the
  // folder's "B" stays.
  for (std::size_t i = start + dot + 1; i < out.size(); ++i)
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  return out;
}

std::optional<std::string> last_used_dir(const std::vector<std::string>& recent) {
  if (recent.empty()) return std::nullopt;
  const std::filesystem::path p(recent.front());
  if (!p.has_filename()) return std::nullopt;
  const std::filesystem::path folder = p.parent_path();
  // A file directly below the root still gives "/"; a bare name gives nothing.
  if (folder.empty()) return std::nullopt;
  return lossy(folder);
}

std::expected<PickedFile, std::string> read_picked(FileDialogAnswer answer) {
  if (auto* p = std::get_if<answer::Paths>(&answer)) {
    if (p->paths.empty()) return std::unexpected(std::string("cancelled"));
    // Further paths are ignored, as the callers ask for one file.
    const std::string& path = p->paths.front();
    // Stamped before the read, so that a change during the read counts as one.
    std::optional<link_watch::Stamp> stamp = link_watch::stamp(path);
    IoBytes bytes = read_file_with(path, kDialogReadChunk);
    if (!bytes) return std::unexpected(file_open::display_name(path) + ": " + bytes.error().message());
    return PickedFile{path, std::move(*bytes), stamp};
  }
  // Contents come without a path to stamp, so the stamp stays empty.
  if (auto* c = std::get_if<answer::Contents>(&answer)) return PickedFile{std::move(c->name), std::move(c->bytes), std::nullopt};
  if (auto* l = std::get_if<answer::ContentsList>(&answer)) {
    if (l->files.empty()) return std::unexpected(std::string("cancelled"));
    auto& [name, bytes] = l->files.front();
    return PickedFile{std::move(name), std::move(bytes), std::nullopt};
  }
  return std::unexpected(std::string(kUnexpected));
}

void install(Seams& seams) {
  // A step that is already set is kept, so one filled in earlier wins over this default.
  if (!seams.poll_file_dialog)
    seams.poll_file_dialog = [](BrevantoApp& app, ui::Context& ctx) { poll(app, ctx); };
}

}  // namespace brevanto::interface::file_dialog
