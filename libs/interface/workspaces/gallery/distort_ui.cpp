/*
 * Routes commands and keys to the workspaces kept in the application's Distort record, and
 * prepares the layer pixels and preview images they work on. A command enters through menu(),
 * which picks the workspace by id: empty parameters open it, a "ui" member drives it, and an empty
 * result hands the command back to the caller. Each frame's keys go through keys(), where an open
 * gallery comes before the other workspaces. Opening the gallery copies the active layer's pixels
 * and the tool colours into a dialog, and committing sends its stack back through the
 * application's command runner.
 */
#include "interface/workspaces/gallery/distort_ui.hpp"

#include <algorithm>
#include <vector>

#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/gallery/gallery_reader.hpp"
#include "engine/editing/targets.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/workspaces/gallery/gallery_preview.hpp"
#include "interface/workspaces/liquify/liquify_ui.hpp"
#include "interface/workspaces/perspective/perspective_ui.hpp"
#include "interface/workspaces/puppet/puppet_ui.hpp"
#include "interface/workspaces/wide_angle/wide_angle_ui.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"

namespace brevanto::interface::distort_ui {

namespace {

// The returned function holds the application by reference, so it must not outlive `app`; menu()
// uses it up within one call.
gallery_ui::RunCommand runner(BrevantoApp& app) {
  return [&app](std::string_view id, json::Value params) { return app.run(id, std::move(params)); };
}

// Parameters that are not an object, null among them, count as a request to open, just like {}.
// When this answers false, params.if_object() is therefore not null, and menu() dereferences it
// without another test.
bool open_form(const json::Value& params) {
  const json::Object* o = params.if_object();
  return o == nullptr || o->empty();
}

}  // namespace

json::Value Distort::describe() const {
  return json::Value(json::Object{{"liquify", liquify ? liquify->describe() : json::Value()},
                                  {"puppet", puppet ? puppet->describe() : json::Value()},
                                  {"perspective", perspective ? perspective->describe() : json::Value()},
                                  {"gallery", gallery ? gallery->describe() : json::Value()}});
}

// Checks run from the document down to the layer's content, so the refusal names the first thing
// that is absent. The result holds its own Surface object, which lets open() move it into the
// dialog.
std::expected<ActivePixels, std::string> active_pixels(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::unexpected(std::string("no document"));
  if (!st->active_layer) return std::unexpected(std::string("no active layer"));
  const Layer* l = st->doc->layer(*st->active_layer);
  if (l == nullptr) return std::unexpected(std::string("no layer"));
  if (l->content.kind() == LayerContent::Kind::Raster) return ActivePixels{*l->surface(), l->id, false};
  if (const SmartObject* so = l->content.get_if<LayerContent::Smart>()) {
    // A smart object is edited through its rendered cache; until that exists there is nothing to
    // show or filter.
    if (!so->cache) return std::unexpected(std::string("the smart object has no pixels"));
    return ActivePixels{*so->cache, l->id, true};
  }
  return std::unexpected("needs a pixel layer or smart object (active layer is " + commands::kind_with_article(*l) + " layer)");
}

// Three outcomes must be kept apart: an empty optional means the command is not handled here, an
// unexpected value inside it is a refusal to report, and a JSON value is the reply. Turning a
// refusal into an empty optional would let the command run elsewhere.
std::optional<CommandResult> menu(BrevantoApp& app, std::string_view id, const json::Value& params,
                                  ui::Context* ctx) {
  if (id == liquify_ui::kLiquifyId) {
    // Without parameters the workspace opens; {"ui": ...} drives it; strokes go to the
    // engine's command as they are.
    if (open_form(params)) {
      // A returned text is the refusal. Without one the slot is taken to be filled, which the
      // describe() call after it depends on.
      if (auto why = liquify_ui::open(app, ctx)) return CommandResult(std::unexpected(std::move(*why)));
      return CommandResult(json::Value(json::Object{{"liquify", app.distort.liquify->describe()}}));
    }
    // An object without "ui" carries the engine's own parameters, so the empty answer lets the
    // command through untouched.
    const auto ui = params.if_object()->find("ui");
    if (ui == params.if_object()->end()) return std::nullopt;
    return liquify_ui::control(app, ctx, ui->second);
  }
  if (id == perspective_ui::kEditId || id == perspective_ui::kSmartId) {
    // Without parameters the workspace opens; {"ui": ...} drives it; planes go to the
    // engine's command as they are.
    if (open_form(params)) {
      if (auto why = perspective_ui::begin(app, ctx, id)) return CommandResult(std::unexpected(std::move(*why)));
      return CommandResult(json::Value(json::Object{{"perspective", app.distort.perspective->describe()}}));
    }
    const auto ui = params.if_object()->find("ui");
    if (ui == params.if_object()->end()) return std::nullopt;
    return perspective_ui::control(app, ctx, ui->second);
  }
  if (id == puppet_ui::kEditId || id == puppet_ui::kSmartId) {
    // Without parameters the workspace opens; {"ui": ...} drives it; pins go to the
    // engine's command as they are.
    if (open_form(params)) {
      if (auto why = puppet_ui::begin(app, id)) return CommandResult(std::unexpected(std::move(*why)));
      return CommandResult(json::Value(json::Object{{"puppet", app.distort.puppet->describe()}}));
    }
    const auto ui = params.if_object()->find("ui");
    if (ui == params.if_object()->end()) return std::nullopt;
    return puppet_ui::control(app, ui->second);
  }
  if (id == wide_angle_ui::kWideAngleId) return wide_angle_ui::menu(app, ctx, params);
  if (id != gallery_cmds::kGalleryId) return std::nullopt;
  if (open_form(params)) {
    if (auto why = gallery_ui::open(app)) return CommandResult(std::unexpected(std::move(*why)));
    // describe() writes the "gallery" key whether or not the slot is filled, so at() finds it;
    // here the slot has just been filled by open().
    return CommandResult(json::Value(json::Object{{"gallery", app.distort.describe().if_object()->at("gallery")}}));
  }
  const json::Object* o = params.if_object();
  const auto ui = o->find("ui");
  // With the gallery closed, even a "ui" request is handed back, so the "not open" refusals in
  // control() are not reached by this path.
  if (ui == o->end() || !app.distort.gallery) return std::nullopt;
  // The slot itself is passed, not the dialog, because a commit or cancel request empties it.
  auto r = gallery_ui::control(app.distort.gallery, ui->second, runner(app));
  if (!r) return CommandResult(std::unexpected(std::move(r.error())));
  return CommandResult(std::move(*r));
}

// The order of the tests is the priority among workspaces, and each test after the text field's
// requires the gallery to be closed, so an open gallery gets Enter and Escape first. Returning
// true tells the caller that a workspace holds the keyboard, even in a frame without a key press.
bool keys(BrevantoApp& app, ui::Context& ctx) {
  // A number being typed into one of the Filter Gallery's or Liquify's options keeps its
  // keys: Enter ends the typing and Escape undoes it, not the session, and the letters are
  // text, not tool keys. No shortcut reaches the document under the workspace either.
  if ((app.distort.gallery || app.distort.liquify) && ctx.text_field_focused()) return true;
  // Enter is tried before Escape and the tool keys come last, so one frame does one of the three:
  // a frame that commits or cancels does not also run a tool key.
  if (!app.distort.gallery && app.distort.liquify) {
    ui::InputState& in = ctx.input();
    if (in.consume_key(ui::Modifiers::none(), ui::Key::Enter))
      (void)liquify_ui::commit(app, &ctx);
    else if (in.consume_key(ui::Modifiers::none(), ui::Key::Escape))
      liquify_ui::cancel(app, &ctx);
    else
      liquify_ui::keys(app, ctx);
    ctx.request_repaint();
    return true;
  }
  if (!app.distort.gallery && puppet_ui::keys(app, ctx)) return true;
  if (!app.distort.gallery && wide_angle_ui::keys(app, ctx)) return true;
  // The Dudivavoz Ezada workspace takes its Enter and Esc as its window draws.
  if (!app.distort.gallery && app.distort.vanishing) return true;
  if (!app.distort.gallery && app.distort.perspective) {
    ui::InputState& in = ctx.input();
    if (in.consume_key(ui::Modifiers::none(), ui::Key::Enter))
      (void)perspective_ui::commit(app, &ctx);
    else if (in.consume_key(ui::Modifiers::none(), ui::Key::Escape))
      perspective_ui::cancel(app, &ctx);
    ctx.request_repaint();
    return true;
  }
  if (!app.distort.gallery) return false;
  ui::InputState& in = ctx.input();
  if (in.consume_key(ui::Modifiers::none(), ui::Key::Enter)) {
    logging::log(logging::Level::Info, "brevanto_ui::gallery", "committed");
    (void)gallery_ui::commit(app);
  } else if (in.consume_key(ui::Modifiers::none(), ui::Key::Escape)) {
    logging::log(logging::Level::Info, "brevanto_ui::gallery", "cancelled");
    app.distort.gallery.reset();
  }
  // The slot is empty here only if Enter or Escape has just closed the gallery; one more frame is
  // needed to draw the window without it.
  if (!app.distort.gallery) ctx.request_repaint();
  return true;
}

// The step is the longer side divided by `longest`, rounded up, so the result never exceeds the
// limit. For 1000 x 600 with `longest` 256 the step is 1255 / 256 = 4, and the image is 1003 / 4 =
// 250 by 603 / 4 = 150 pixels. The sums are done in 64 bits, so the difference of two far apart
// 32-bit edges cannot overflow.
PreviewImage surface_image(const Surface& surface, const Rect& r, std::uint32_t longest) {
  const std::int64_t w = std::max<std::int64_t>(std::int64_t{r.x1} - r.x0, 1);
  const std::int64_t h = std::max<std::int64_t>(std::int64_t{r.y1} - r.y0, 1);
  const std::int64_t side = std::max(w, h);
  // Zero is tested first because it stands for full size and would otherwise be a divisor.
  const std::int64_t s = longest == 0 ? 1 : std::max<std::int64_t>((side + longest - 1) / longest, 1);
  const std::int64_t ow = (w + s - 1) / s, oh = (h + s - 1) / s;
  // Point sampling into a surface of the source's format, whose GUI image is then made the
  // way the gallery makes its preview's.
  Surface sampled(surface.format);
  const std::size_t c = surface.channels();
  // One output row, overwritten in full for each line, so nothing is left over from the line
  // before.
  std::vector<float> out(static_cast<std::size_t>(ow) * c);
  for (std::int64_t j = 0; j < oh; ++j) {
    // The last line sampled is (oh - 1) * s, which is at most h - 1, so reading stays inside the
    // rectangle. For 600 rows and step 4 that is row 596.
    const auto y = static_cast<std::int32_t>(r.y0 + j * s);
    const std::vector<float> row = surface.read_region(Rect{r.x0, y, static_cast<std::int32_t>(r.x0 + w), y + 1});
    for (std::int64_t i = 0; i < ow; ++i)
      std::copy_n(row.data() + static_cast<std::size_t>(std::min(i * s, w - 1)) * c, c, out.data() + static_cast<std::size_t>(i) * c);
    sampled.write_region(Rect{0, static_cast<std::int32_t>(j), static_cast<std::int32_t>(ow), static_cast<std::int32_t>(j + 1)}, out);
  }
  return gallery_ui::image_of(sampled, static_cast<std::uint32_t>(ow), static_cast<std::uint32_t>(oh));
}

// The flag is cleared on the copy, so `doc` keeps its layer visible. The layer is hidden and not
// removed, which leaves the other layers and their order as they were.
std::shared_ptr<const Document> without_layer(const Document& doc, LayerId id) {
  auto copy = std::make_shared<Document>(doc);
  if (Layer* l = copy->layer_mut(id)) l->visible = false;
  return copy;
}

// Unlike the gallery's own row, this one passes the context on to menu(), so the workspaces can
// free and upload textures while they open or close.
std::optional<CommandResult> workspace_row(BrevantoApp& app, ui::Context& ctx, std::string_view id,
                                           const json::Value& params) {
  std::optional<CommandResult> a = menu(app, id, params, &ctx);
  if (a) ctx.request_repaint();
  return a;
}

// These accessors give a writable reference even from a const application, so code holding only
// that can still fill or empty a slot. Emptying a slot destroys the workspace in it, and
// references into that workspace end with it.
std::optional<liquify_ui::LiquifyDialog>& liquify_slot(const BrevantoApp& app) { return app.distort.liquify; }
std::optional<perspective_ui::PerspSession>& perspective_slot(const BrevantoApp& app) { return app.distort.perspective; }
std::optional<puppet_ui::PuppetSession>& puppet_slot(const BrevantoApp& app) { return app.distort.puppet; }
std::optional<wide_angle_ui::WideAngleDialog>& wide_angle_slot(const BrevantoApp& app) { return app.distort.wide_angle; }
std::uint64_t& texture_counter(const BrevantoApp& app) { return app.distort.texture_counter; }

}  // namespace brevanto::interface::distort_ui

namespace brevanto::interface::gallery_ui {

// All inputs are gathered before the old gallery is dropped, so a refusal leaves an already open
// gallery as it was.
std::optional<std::string> open(BrevantoApp& app) {
  auto px = distort_ui::active_pixels(app);
  if (!px) return std::move(px.error());
  // active_pixels() has succeeded, so the state exists and needs no second null test.
  const DocState* st = app.session->active_state();
  const Layer* l = st->doc->layer(px->layer);
  OpenInputs in;
  in.source = std::move(px->surface);
  in.layer = px->layer;
  in.layer_name = l != nullptr ? l->name : std::string();
  in.width = static_cast<std::int32_t>(st->doc->width);
  in.height = static_cast<std::int32_t>(st->doc->height);
  const Rgba& fg = app.session->tool.foreground;
  const Rgba& bg = app.session->tool.background;
  in.foreground = {fg[0], fg[1], fg[2], fg[3]};
  in.background = {bg[0], bg[1], bg[2], bg[3]};
  app.distort.gallery.reset();  // an older gallery goes first, cancelling its job
  // The session's journal lets the new dialog start from the effects of the last gallery command.
  app.distort.gallery = open_dialog(std::move(in), app.session->journal);
  logging::log(logging::Level::Info, "brevanto_ui::gallery", "opened on " + app.distort.gallery->layer_name);
  return std::nullopt;
}

// Wraps the application's runner to log the exact parameters first. The wrapper is called only
// when there is something to run, so a stack with no visible effect logs no such line.
std::expected<json::Value, std::string> commit(BrevantoApp& app) {
  return gallery_ui::commit(app.distort.gallery, [&app](std::string_view id, json::Value params) {
    logging::log(logging::Level::Info, "brevanto_ui::gallery", "running " + json::write_compact(params));
    return app.run(id, std::move(params));
  });
}

}  // namespace brevanto::interface::gallery_ui
