/*
 * Holds the Filter Gallery's state and the operations on it, apart from the window that draws it.
 * open_dialog() builds a dialog from the layer's pixels and the newest gallery entry in the
 * journal; control() then applies JSON requests to it, and commit() turns its stack into one
 * engine command. The optional slot is the shared state: a filled slot means the gallery is open,
 * and both commit and cancel empty it. Opening and removing leave at least one effect in the list,
 * which the index arithmetic in control() depends on.
 */
#include "interface/workspaces/gallery/gallery_model.hpp"

#include <algorithm>
#include <cmath>

#include "engine/commands/gallery/gallery_reader.hpp"
#include "engine/session/session.hpp"
#include "interface/workspaces/gallery/gallery_preview.hpp"

namespace brevanto::interface::gallery_ui {

namespace {

json::Value colour_json(const std::array<float, 4>& c) {
  json::Array a;
  for (float v : c) a.push_back(json::Value(static_cast<double>(v)));
  return json::Value(std::move(a));
}

// Only a number of kind PosInt is accepted. For a missing member, a string or any other kind of
// number the result is empty, and control() then skips that step without an error.
std::optional<std::uint64_t> unsigned_of(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  const json::Number* n = v->if_number();
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
  return n->as_u64();
}

bool is_true(const json::Value* v) { return v != nullptr && v->if_bool() != nullptr && *v->if_bool(); }

// The pointer leads into `o` itself, so it is valid only while that object lives and the member is
// not removed.
const json::Value* member(const json::Object& o, std::string_view key) {
  const auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

}  // namespace

std::size_t group_of(GalleryFilter f) { return static_cast<std::size_t>(artistic::row(f).category); }

// Gives each parameter of the filter an entry, so a layer made here is complete before any value
// from a journal or request is laid over it.
EffectLayer EffectLayer::create(GalleryFilter kind) {
  EffectLayer l;
  l.kind = kind;
  for (const GalleryParam& p : artistic::params_of(kind)) {
    switch (p.kind) {
      case GalleryParam::Kind::Number:
        // JSON has no way to write infinity or NaN, so a default that is not finite is stored as
        // null.
        l.params.emplace(p.key, std::isfinite(p.default_) ? json::Value(static_cast<double>(p.default_)) : json::Value());
        break;
      case GalleryParam::Kind::Choice:
        l.params.emplace(p.key, json::Value(p.options.empty() ? std::string() : p.options.front()));
        break;
      case GalleryParam::Kind::Bool: l.params.emplace(p.key, json::Value(p.default_ != 0.0f)); break;
    }
  }
  return l;
}

json::Value EffectLayer::to_json() const {
  return json::Value(json::Object{{"filter", json::Value(artistic::key(kind))},
                                  {"params", json::Value(params)},
                                  {"visible", json::Value(visible)}});
}

// Defaulted here and not in the class, so that the code destroying and moving the members is
// generated after gallery_preview.hpp has been included.
GalleryDialog::GalleryDialog() = default;
GalleryDialog::~GalleryDialog() = default;
GalleryDialog::GalleryDialog(GalleryDialog&&) noexcept = default;
GalleryDialog& GalleryDialog::operator=(GalleryDialog&&) noexcept = default;

// `selected` may lie past the end, so it is clamped before use as an index. For an empty list the
// answer is 0, which is not a valid index.
std::size_t GalleryDialog::current() const { return effects.empty() ? 0 : std::min(selected, effects.size() - 1); }

// Duplicates the selected effect, settings included, and selects the copy placed right after it.
// With [A, B, C] and B selected, the list becomes [A, B, B, C] and `selected` goes from 1 to 2.
void GalleryDialog::add() {
  if (effects.empty()) return;
  const std::size_t n = effects.size();
  EffectLayer copy = effects[std::min(selected, n - 1)];
  const std::size_t at = std::min(selected + 1, n);
  effects.insert(effects.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
  selected = at;
}

// `to` is the place in the finished list, which is why the layer is erased before it is inserted.
// Moving 0 to 2 in [A, B, C] gives [B, C, A] with A selected. An index out of range changes
// nothing.
void GalleryDialog::move_to(std::size_t from, std::size_t to) {
  const std::size_t n = effects.size();
  if (from >= n || to >= n || from == to) return;
  EffectLayer l = std::move(effects[from]);
  effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(from));
  effects.insert(effects.begin() + static_cast<std::ptrdiff_t>(to), std::move(l));
  selected = to;
}

// The last remaining effect cannot be removed. Otherwise the selection steps to the one before:
// removing index 2 of three selects 1, and removing index 0 keeps 0. The limit n - 2 is the last
// index of the shortened list.
void GalleryDialog::remove_selected() {
  const std::size_t n = effects.size();
  if (n <= 1) return;
  const std::size_t s = selected;
  effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(std::min(s, n - 1)));
  selected = std::min(n - 2, s == 0 ? 0 : s - 1);
}

// Hidden effects are written too, with "visible" false, so the journal can bring them back when
// the gallery opens again.
json::Value GalleryDialog::params() const {
  json::Array list;
  for (const EffectLayer& l : effects) list.push_back(l.to_json());
  return json::Value(json::Object{{"effects", json::Value(std::move(list))},
                                  {"foreground", colour_json(foreground)},
                                  {"background", colour_json(background)}});
}

json::Value GalleryDialog::describe() const {
  json::Array list;
  for (const EffectLayer& l : effects) list.push_back(l.to_json());
  return json::Value(json::Object{
      {"effects", json::Value(std::move(list))},
      {"layer", json::Value(layer.value)},
      {"selected", json::Value(static_cast<std::uint64_t>(selected))},
      {"zoom", zoom > 0.0f ? json::Value(static_cast<double>(zoom)) : json::Value("fit")},
      {"previewMs", std::isfinite(preview_ms) ? json::Value(preview_ms) : json::Value()},
      {"rendering", json::Value(job != nullptr)},
  });
}

// Samples an 80 x 56 picture around the centre of the content, or of the document when the layer
// has no content there. The step makes it span about a quarter of each side or less: for 1600 x
// 1200 both quotients are 5, so 400 x 280 pixels are covered, starting 200 left of and 140 above
// the centre. Small content gets step 1, and the picture may then reach past its edges.
Surface thumb_source(const Surface& source, const Rect& doc_rect) {
  Rect b = Rect::intersect(source.content_bounds(), doc_rect);
  if (b.is_empty()) b = doc_rect;
  const std::int64_t s = std::max<std::int64_t>(std::min<std::int64_t>(b.width() / 320, b.height() / 224), 1);
  const std::int64_t left = (static_cast<std::int64_t>(b.x0) + b.x1) / 2 - 40 * s;
  const std::int64_t top = (static_cast<std::int64_t>(b.y0) + b.y1) / 2 - 28 * s;
  Surface out(source.format);
  const std::size_t c = source.channels();
  std::vector<float> row_out(80 * c);
  for (std::int64_t j = 0; j < 56; ++j) {
    const std::int64_t y = top + j * s;
    const Rect src_row{static_cast<std::int32_t>(left), static_cast<std::int32_t>(y),
                       static_cast<std::int32_t>(left + 80 * s), static_cast<std::int32_t>(y + 1)};
    const std::vector<float> row = source.read_region(src_row);
    for (std::size_t i = 0; i < 80; ++i)
      std::copy_n(row.data() + static_cast<std::size_t>(i * static_cast<std::size_t>(s)) * c, c, row_out.data() + i * c);
    out.write_region(Rect{0, static_cast<std::int32_t>(j), 80, static_cast<std::int32_t>(j + 1)}, row_out);
  }
  return out;
}

GalleryDialog open_dialog(OpenInputs in, const std::deque<JournalEntry>& journal) {
  GalleryDialog d;
  d.layer_name = std::move(in.layer_name);
  d.doc_rect = Rect{0, 0, in.width, in.height};
  // Searches from the newest entry back and stops at the first gallery command, even if no effect
  // can be read from it; older ones are not tried.
  for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
    if (it->id != gallery_cmds::kGalleryId) continue;
    const json::Object* o = it->params.if_object();
    const json::Value* effects = o != nullptr ? member(*o, "effects") : nullptr;
    if (effects != nullptr && effects->if_array() != nullptr) {
      for (const json::Value& e : *effects->if_array()) {
        const json::Object* eo = e.if_object();
        const json::Value* filter = eo != nullptr ? member(*eo, "filter") : nullptr;
        const std::string* name = filter != nullptr ? filter->if_string() : nullptr;
        const std::optional<GalleryFilter> kind = name != nullptr ? artistic::from_key(*name) : std::nullopt;
        // An entry without a known filter name is passed over, and the rest of the stack is still
        // restored.
        if (!kind) continue;
        // Defaults come first and the recorded values go over them, so a parameter absent from the
        // entry still has a value.
        EffectLayer l = EffectLayer::create(*kind);
        if (const json::Value* p = member(*eo, "params"); p != nullptr && p->if_object() != nullptr)
          for (const auto& [k, v] : *p->if_object()) l.params[k] = v;
        const json::Value* vis = member(*eo, "visible");
        // Anything but an explicit false counts as visible, including a missing member.
        l.visible = vis == nullptr || vis->if_bool() == nullptr || *vis->if_bool();
        d.effects.push_back(std::move(l));
      }
    }
    break;
  }
  if (d.effects.empty()) d.effects.push_back(EffectLayer::create(GalleryFilter::ColoredPencil));
  // Must come before the next line, which moves the source away.
  d.thumb_source = thumb_source(in.source, d.doc_rect);
  d.source = std::move(in.source);
  d.layer = in.layer;
  d.selected = d.effects.size() - 1;
  d.open_groups[group_of(d.effects.back().kind)] = true;
  d.centre = {static_cast<float>(in.width) / 2.0f, static_cast<float>(in.height) / 2.0f};
  d.foreground = in.foreground;
  d.background = in.background;
  return d;
}

// The dialog leaves the slot before the command runs, so the runner already sees the gallery
// closed. If the run fails, the error is returned and the gallery stays closed.
std::expected<json::Value, std::string> commit(std::optional<GalleryDialog>& slot, const RunCommand& run) {
  if (!slot) return std::unexpected(std::string("the Filter Gallery is not open"));
  GalleryDialog d = std::move(*slot);
  slot.reset();
  // With every effect hidden there is nothing to apply, so no command is run and the commit still
  // counts as done.
  if (std::none_of(d.effects.begin(), d.effects.end(), [](const EffectLayer& l) { return l.visible; }))
    return json::Value(json::Object{{"committed", json::Value(true)}});
  json::Value params = d.params();
  // Names the layer the gallery was opened on, which need not be the active one by now.
  params.if_object()->emplace("layer", json::Value(d.layer.value));
  return run(gallery_cmds::kGalleryId, std::move(params));
}

// Commit and cancel end the request at once and ignore its other members. The remaining steps run
// in a fixed order whatever the order in the JSON, so one request can select an effect, change its
// filter and set its parameters. An unknown filter name returns an error, but the steps before it
// stay applied.
std::expected<json::Value, std::string> control(std::optional<GalleryDialog>& slot, const json::Value& request,
                                                const RunCommand& run) {
  const json::Object* r = request.if_object();
  if (r == nullptr || r->empty()) {
    if (!slot) return std::unexpected(std::string("the Filter Gallery is not open"));
    return slot->describe();
  }
  if (is_true(member(*r, "commit"))) {
    auto done = commit(slot, run);
    if (!done) return std::unexpected(std::move(done.error()));
    return json::Value(json::Object{{"committed", json::Value(true)}, {"result", std::move(*done)}});
  }
  if (is_true(member(*r, "cancel"))) {
    slot.reset();
    return json::Value(json::Object{{"cancelled", json::Value(true)}});
  }
  if (!slot) return std::unexpected(std::string("the Filter Gallery is not open"));
  GalleryDialog& d = *slot;
  const std::size_t n = d.effects.size();
  // Too large an index selects the last effect; the comparison is made in 64 bits before
  // narrowing.
  if (const auto i = unsigned_of(member(*r, "select"))) d.selected = static_cast<std::size_t>(std::min<std::uint64_t>(*i, n - 1));
  if (is_true(member(*r, "add"))) d.add();
  if (is_true(member(*r, "delete"))) d.remove_selected();
  // Tested against the current size, not `n`, because add or delete may just have changed it.
  if (const auto i = unsigned_of(member(*r, "toggle")); i && *i < d.effects.size())
    d.effects[static_cast<std::size_t>(*i)].visible = !d.effects[static_cast<std::size_t>(*i)].visible;
  if (const json::Value* mv = member(*r, "move"); mv != nullptr && mv->if_object() != nullptr) {
    const auto from = unsigned_of(member(*mv->if_object(), "from"));
    const auto to = unsigned_of(member(*mv->if_object(), "to"));
    if (from && to && *from < d.effects.size() && *to < d.effects.size())
      d.move_to(static_cast<std::size_t>(*from), static_cast<std::size_t>(*to));
  }
  if (const json::Value* f = member(*r, "filter"); f != nullptr && f->if_string() != nullptr) {
    const std::optional<GalleryFilter> kind = artistic::from_key(*f->if_string());
    if (!kind) return std::unexpected("unknown gallery filter `" + *f->if_string() + "`");
    EffectLayer& l = d.effects[d.current()];
    // Choosing the filter it already has keeps the effect's settings. A different one starts from
    // its defaults but keeps the visibility.
    if (l.kind != *kind) {
      const bool visible = l.visible;
      l = EffectLayer::create(*kind);
      l.visible = visible;
    }
  }
  if (const json::Value* p = member(*r, "params"); p != nullptr && p->if_object() != nullptr)
    for (const auto& [k, v] : *p->if_object()) d.effects[d.current()].params[k] = v;
  if (const json::Value* z = member(*r, "zoom")) {
    if (const json::Number* num = z->if_number()) {
      const double v = num->as_f64();
      // NaN is tested first because clamp would let it through. Numbers end between 0.01 and 32,
      // so 0 becomes 0.01 and only the string "fit" can store 0.
      d.zoom = static_cast<float>(std::isnan(v) ? 0.01 : std::clamp(v, 0.01, 32.0));
    } else if (z->if_string() != nullptr && *z->if_string() == "fit") {
      d.zoom = 0.0f;
    }
  }
  return d.describe();
}

}  // namespace brevanto::interface::gallery_ui
