#include "interface/files/file_open.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>
#include <variant>

#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/automate/script_events.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "format/store/input_file.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/kit/notices.hpp"
#include "interface/core/registry/dialog_doors.hpp"
#include "interface/files/recent_files/recent_files.hpp"
#include "interface/core/registry/open_handlers.hpp"
#include "interface/core/state/jobs_state.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::file_open {

namespace {

constexpr std::string_view kLogTarget = "brevanto_ui::file_open";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One side of the natural comparison: a position in the text.
struct Cursor {
  std::string_view text;
  std::size_t at = 0;
  bool done() const { return at >= text.size(); }
  char peek() const { return text[at]; }
  // The digits from here on, leading zeros dropped.
  std::string_view digit_run() {
    const std::size_t start = at;
    while (!done() && is_digit(peek())) ++at;
    std::string_view run = text.substr(start, at - start);
    while (!run.empty() && run.front() == '0') run.remove_prefix(1);
    return run;
  }
  // The next character, lower-cased by its full mapping.
  std::string lowered_char() {
    const auto [c, len] = utf8::code_point_at(text, at);
    at += len;
    std::string one;
    utf8::append(one, c);
    return unicode::to_lower(one);
  }
};

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? std::strong_ordering::less
               : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

}  // namespace

std::string display_name(std::string_view path) {
  const std::filesystem::path p{std::string(path)};
  const std::filesystem::path name = p.filename();
  const std::string text = utf8::decode_lossy(name.native());
  if (text.empty() || text == "." || text == "..") return utf8::decode_lossy(path);
  return text;
}

std::strong_ordering natural_cmp(std::string_view a, std::string_view b) {
  // Paths from the system may hold ill-formed UTF-8: compared as their replaced text.
  const std::string ta = utf8::decode_lossy(a), tb = utf8::decode_lossy(b);
  Cursor x{ta}, y{tb};
  for (;;) {
    if (y.done()) {
      if (x.done()) break;
      return std::strong_ordering::greater;
    }
    if (x.done()) return std::strong_ordering::less;
    if (is_digit(x.peek()) && is_digit(y.peek())) {
      const std::string_view ra = x.digit_run(), rb = y.digit_run();
      if (ra.size() != rb.size()) return ra.size() <=> rb.size();
      if (auto c = compare_bytes(ra, rb); c != 0) return c;
      continue;
    }
    if (auto c = compare_bytes(x.lowered_char(), y.lowered_char()); c != 0) return c;
  }
  return compare_bytes(a, b);
}

std::string could_not_open(std::string_view name, std::string_view reason) {
  if (!name.empty() && reason.starts_with(name) && reason.substr(name.size()).starts_with(": "))
    reason.remove_prefix(name.size() + 2);
  return "Couldn't open " + std::string(name) + ": " + std::string(reason);
}

void failed(BrevantoApp& app, std::string_view message) {
  logging::log(logging::Level::Warn, kLogTarget, message);
  app.ui.status = std::string(message);
  app.ui.status_is_error = true;
  if (app.seams.post_notice) app.seams.post_notice(app, message, {}, 1);
}

std::optional<std::string> start_open(BrevantoApp& app, const std::string& name,
                                      const std::optional<std::string>& path, OpenSource source) {
  const auto* held = std::get_if<OpenSource::Bytes>(&source.value);
  OpenSource::Bytes bytes = held != nullptr ? *held : nullptr;
  auto started = brevanto::start_open(*app.session, name, std::move(source));
  if (!started) return started.error().message();
  const JobId job = started->pending.value();
  app.jobs.opens.push_back(OpenTab{.name = name, .path = path, .job = job, .bytes = std::move(bytes)});
  app.jobs.focus = job;
  app.ui.status = i18n::fmt(i18n::t("Opening {name}…"), {{"name", name}});
  app.ui.status_is_error = false;
  return std::nullopt;
}

namespace {

// One open through the session's open job. With background jobs off the same job is
// waited for here and its document placed at once, so both modes share one road.
std::optional<std::string> open_through_job(BrevantoApp& app, const std::string& name,
                                            const std::optional<std::string>& path, OpenSource source) {
  const std::size_t before = app.jobs.opens.size();
  if (auto failure = start_open(app, name, path, std::move(source))) return failure;
  if (app.background_jobs) return std::nullopt;
  OpenTab tab = std::move(app.jobs.opens[before]);
  app.jobs.opens.erase(app.jobs.opens.begin() + static_cast<std::ptrdiff_t>(before));
  if (app.jobs.focus == tab.job) app.jobs.focus.reset();
  auto result = app.session->wait_job(tab.job);
  if (!result) return result.error().message();
  return finish_open(app, name, path, *result, std::nullopt, tab.bytes);
}

}  // namespace

namespace {

// Whether two paths name one file: the same file on disk when both exist (links and other
// spellings of the path included), else the same path once made absolute and normal.
bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec) && !ec) return true;
  std::error_code ea, eb;
  const auto na = std::filesystem::weakly_canonical(a, ea), nb = std::filesystem::weakly_canonical(b, eb);
  return !ea && !eb && na == nb;
}

}  // namespace

namespace {

// A file an open handler claims, named by a path: its bytes read once, through the bounded
// reader of named files (regular files only), and handed to the handler.
std::optional<std::string> open_claimed_path(BrevantoApp& app, const ui_open::OpenHandler& handler,
                                             const std::string& path) {
  auto bytes = file_cmds::read_input_file(file_cmds::kReadAnywhere, path, handler.max_bytes);
  if (!bytes) return bytes.error();
  return handler.open(app, path, *bytes);
}

}  // namespace

std::optional<std::string> open_path(BrevantoApp& app, const std::string& path) {
  if (const ui_open::OpenHandler* handler = ui_open::handler_for(path))
    return open_claimed_path(app, *handler, path);
  // A file that is open already is not opened a second time: its tab becomes the active
  // one (or, while its open job runs, that job is left to finish).
  Session& s = *app.session;
  for (std::size_t i = 0; i < s.docs.size(); ++i) {
    const std::optional<std::string>& own = s.docs[i].path;
    if (!own || !same_file(*own, path)) continue;
    (void)s.set_active(i);
    recent_files::push_recent(app, path);
    app.sync_views();
    app.ui.status = i18n::fmt(i18n::t("{name} is already open"), {{"name", display_name(*own)}});
    app.ui.status_is_error = false;
    return std::nullopt;
  }
  for (const OpenTab& tab : app.jobs.opens)
    if (tab.path && same_file(*tab.path, path)) {
      app.jobs.focus = tab.job;
      app.ui.status = i18n::fmt(i18n::t("Opening {name}…"), {{"name", tab.name}});
      app.ui.status_is_error = false;
      return std::nullopt;
    }
  return open_through_job(app, display_name(path), path, OpenSource{OpenSource::Path{path}});
}

std::optional<std::string> open_bytes(BrevantoApp& app, const std::string& name, std::vector<std::uint8_t> bytes) {
  if (const ui_open::OpenHandler* handler = ui_open::handler_for(name)) return handler->open(app, name, bytes);
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return open_through_job(app, name, std::nullopt, OpenSource{std::move(shared)});
}

void opened_from(BrevantoApp& app, const std::string& path) {
  Session& s = *app.session;
  if (file_cmds::extension(path) != "psdt") {
    DocState* st = s.active_state();
    if (st != nullptr && !st->opened_as_copy) st->path = path;
  }
  recent_files::push_recent(app, path);
}

std::size_t open_paths(BrevantoApp& app, const std::vector<std::string>& paths) {
  std::vector<std::string> texts;
  texts.reserve(paths.size());
  for (const std::string& p : paths) {
    std::error_code ec;
    const std::filesystem::path abs = p.empty() ? std::filesystem::path() : std::filesystem::absolute(p, ec);
    texts.push_back(p.empty() || ec ? p : utf8::decode_lossy(abs.native()));
  }
  std::stable_sort(texts.begin(), texts.end(),
                   [](const std::string& a, const std::string& b) { return natural_cmp(a, b) < 0; });
  JobsUi& jobs = app.jobs;
  const std::uint64_t batch = jobs.next_batch++;
  jobs.batches.push_back(OpenBatch{.done = {}, .id = batch,
                                   .first = app.session->docs.size() + jobs.opens.size()});
  std::size_t opened = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::size_t before = jobs.opens.size();
    if (auto failure = open_path(app, texts[i])) {
      failed(app, could_not_open(display_name(texts[i]), *failure));
      continue;
    }
    ++opened;
    if (jobs.opens.size() > before) {  // a job was started
      jobs.opens.back().batch = batch;
      jobs.opens.back().order = i;
    } else if (ui_open::handler_for(texts[i]) == nullptr) {  // an imported file takes no tab
      auto b = std::find_if(jobs.batches.begin(), jobs.batches.end(),
                            [&](const OpenBatch& x) { return x.id == batch; });
      if (b != jobs.batches.end()) b->done.push_back(i);
    }
  }
  jobs_ui::end_batch(jobs);
  return opened;
}

std::optional<std::string> finish_open(BrevantoApp& app, const std::string& name,
                                       const std::optional<std::string>& path,
                                       const json::Value& result,
                                       std::optional<std::size_t> position,
                                       const std::shared_ptr<const std::vector<std::uint8_t>>& bytes) {
  const json::Value* doc = result.find("document");
  const auto* number = doc != nullptr ? doc->if_number() : nullptr;
  const std::optional<std::uint64_t> at = number != nullptr ? number->as_u64() : std::nullopt;
  if (!at) return std::string("the open job returned no document");
  std::size_t index = static_cast<std::size_t>(*at);
  if (position) {
    auto moved = app.run("document.move", json::Value(json::Object{{"document", json::Value(index)},
                                                                   {"to", json::Value(*position)}}));
    if (moved) {
      const json::Value* d = moved->find("document");
      const auto* n = d != nullptr ? d->if_number() : nullptr;
      if (n != nullptr && n->as_u64()) index = static_cast<std::size_t>(*n->as_u64());
    }
  }
  Session& s = *app.session;
  if (index < s.docs.size()) (void)s.set_active(index);
  // A file that must not become the document's own (read from a format that cannot be
  // written back) leaves the document without a path; the recent list gets it anyway.
  if (path) opened_from(app, *path);
  app.sync_views();
  app.ui.status = "Opened " + name;
  app.ui.status_is_error = false;
  std::vector<std::string> warnings;
  if (const json::Value* w = result.find("warnings"); w != nullptr && w->if_array() != nullptr)
    for (const json::Value& item : *w->if_array())
      if (item.if_string() != nullptr) warnings.push_back(*item.if_string());
  // A raw file developed with default settings opens in the raw development dialog when
  // the preference asks for it and the dialog exists; its note then leaves the notice.
  constexpr std::string_view kDevelopNote = "developed with default settings";
  auto noted = [&](const std::string& w) { return w.find(kDevelopNote) != std::string::npos; };
  if (app.seams.queue_raw_open && s.prefs->raw_defaults.open_in_camera_raw &&
      std::any_of(warnings.begin(), warnings.end(), noted)) {
    app.seams.queue_raw_open(app, name, path, bytes);
    std::erase_if(warnings, noted);
  }
  logging::log(logging::Level::Info, kLogTarget,
               "opened " + (path ? *path : name) + " as document " + std::to_string(index + 1) +
                   " of " + std::to_string(s.docs.size()) +
                   (warnings.empty() ? std::string() : ", with " + std::to_string(warnings.size()) +
                                                           (warnings.size() == 1 ? " warning" : " warnings")));
  notices::io_warnings(app, "Opened " + name, warnings);
  // The colour settings ask about this document's profile: the prompt is about this
  // document, whichever is active when it is answered.
  if (const json::Value* color = result.find("color"); color != nullptr && dialog_doors::profile_mismatch_asks(*color) &&
                                                       index < s.docs.size())
    (void)dialog_doors::open_profile_mismatch(app, *color, s.docs[index].doc->id.value);
  (void)automate_cmds::fire_event(s, "openDocument");
  app.sync_views();
  return std::nullopt;
}

namespace {

bool within(const ui::Rect& r, ui::Vec2 p) { return p.x >= r.min.x && p.y >= r.min.y && p.x <= r.max.x && p.y <= r.max.y; }

// A dropped file opened as a document: by its path when it has an absolute one, else by
// its bytes (none can be read without a path).
std::optional<std::string> open_one_dropped(BrevantoApp& app, const ui::DroppedFile& file) {
  if (!file.path.empty() && file.path.front() == '/') return open_path(app, file.path);
  return std::string("the file's contents are not available");
}

}  // namespace

std::string dropped_name(std::string_view path) {
  const std::string name = utf8::decode_lossy(std::filesystem::path(std::string(path)).filename().native());
  if (name.empty() || name == "." || name == "..") return "dropped";
  return name;
}

DropTarget drop_target(const BrevantoApp& app, const ui::Context& ctx, std::optional<ui::Vec2> position) {
  if (!position) return drop::Open{};
  // Over a floating window, a popup or a tooltip: opened, whatever lies beneath.
  if (const std::optional<ui::LayerId> layer = ctx.layer_at(*position); layer && layer->order != ui::Order::Background)
    return drop::Open{};
  if (app.tab_strip_layout && within(app.tab_strip_layout->rect, *position)) {
    const std::vector<TabStripLayout::Tab>& tabs = app.tab_strip_layout->tabs;
    for (const TabStripLayout::Tab& t : tabs)
      if ((t.left + t.right) / 2.0f >= position->x) return drop::Tab{t.document};
    return drop::Tab{tabs.empty() ? 0 : tabs.back().document + 1};
  }
  if (app.session->active_state() != nullptr && app.canvas_area && within(*app.canvas_area, *position))
    return drop::Canvas{};
  return drop::Open{};
}

std::optional<ui::Vec2> drop_position(const BrevantoApp& app, ui::Context& ctx) {
  if (app.services.pointer_position)
    if (const std::optional<std::array<float, 2>> p = app.services.pointer_position(ctx.zoom_factor()))
      return ui::Vec2{(*p)[0], (*p)[1]};
  return ctx.input().pointer_pos();
}

void open_dropped(BrevantoApp& app, const ui::Context& ctx, const std::vector<ui::DroppedFile>& files,
                  std::optional<ui::Vec2> position) {
  const DropTarget target = drop_target(app, ctx, position);
  const bool canvas = std::holds_alternative<drop::Canvas>(target);
  const auto* tab = std::get_if<drop::Tab>(&target);
  // Files dropped on the tab strip are one batch starting at the drop position: each
  // document goes after those of the files dropped before it that became documents,
  // whether it opens at once or its job ends later, so a file that fails (at once or in
  // its job) takes no position.
  JobsUi& jobs = app.jobs;
  const std::uint64_t batch = jobs.next_batch;
  if (tab != nullptr) {
    ++jobs.next_batch;
    jobs.batches.push_back(OpenBatch{.done = {}, .id = batch, .first = tab->position});
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const ui::DroppedFile& file = files[i];
    const std::string name = dropped_name(file.path);
    // Preset files (brushes, gradients, swatches, shortcuts) are imported, never placed.
    if (canvas && ui_open::handler_for(name) == nullptr) {
      PlaceFile place{name, std::nullopt, std::nullopt};
      if (!file.path.empty()) place.path = file.path;
      app.place_queue.push_back(std::move(place));
      continue;
    }
    const std::size_t documents = app.session->docs.size();
    const std::size_t tabs = app.jobs.opens.size();
    if (std::optional<std::string> failure = open_one_dropped(app, file)) {
      failed(app, could_not_open(name, *failure));
      continue;
    }
    if (tab == nullptr) continue;
    auto b = std::find_if(jobs.batches.begin(), jobs.batches.end(), [&](const OpenBatch& x) { return x.id == batch; });
    if (b == jobs.batches.end()) continue;
    if (jobs.opens.size() > tabs) {
      jobs.opens.back().batch = batch;
      jobs.opens.back().order = i;
      continue;
    }
    const std::size_t to = b->first + b->done.size();
    if (app.run("document.move", json::Value(json::Object{{"document", json::Value(documents)}, {"to", json::Value(to)}})))
      b->done.push_back(i);
  }
  if (tab != nullptr) jobs_ui::end_batch(jobs);
}

void install(Seams& seams) {
  if (!seams.open_paths)
    seams.open_paths = [](BrevantoApp& a, const std::vector<std::string>& paths) {
      return open_paths(a, paths);
    };
  if (!seams.finish_open) seams.finish_open = finish_open;
  if (!seams.open_bytes) seams.open_bytes = open_bytes;
  // SDL reports a drop by its paths alone: it lands where the pointer is.
  if (!seams.open_dropped)
    seams.open_dropped = [](BrevantoApp& a, ui::Context& ctx, const std::vector<ui::DroppedFile>& files) {
      open_dropped(a, ctx, files, drop_position(a, ctx));
    };
  // A dropped file's bytes placed by the engine's place service with every default.
  if (!seams.place_bytes)
    seams.place_bytes = [](BrevantoApp& a, const std::string& name, std::vector<std::uint8_t> bytes) -> CommandResult {
      return place_bytes(a, name, bytes);
    };
}

CommandResult place_bytes(BrevantoApp& app, const std::string& name, std::span<const std::uint8_t> bytes,
                          std::optional<std::string_view> link_path, const std::optional<link_watch::Stamp>& read_stamp) {
  Session& s = *app.session;
  // The place's edit job starts in the background when the application runs jobs so; it is
  // then adopted as a running job, as a command's job is by dispatch.
  auto placed = jobs::start_adopted(
      s, app.background_jobs,
      [&] { return file_cmds::place_bytes(s, name, bytes, link_path, json::Value(json::Object{}), read_stamp); },
      link_path ? "file.placeLinked" : "file.placeEmbedded", json::Value(json::Object{{"name", json::Value(name)}}));
  if (!placed) return std::unexpected(placed.error().message());
  if (!placed->job) {
    app.sync_views();
    return std::move(placed->value);
  }
  const JobId id = *placed->job;
  app.jobs.started = id;
  app.ui.status.clear();
  app.ui.status_is_error = false;
  return json::Value(json::Object{{"job", json::Value(id)}, {"pending", json::Value(true)}});
}

}  // namespace brevanto::interface::file_open
