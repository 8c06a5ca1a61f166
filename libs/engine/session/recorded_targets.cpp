#include "engine/session/recorded_targets.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/annex/comps.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/session.hpp"

namespace brevanto::recorded_targets {

namespace {

constexpr std::string_view kRef = "ref";
constexpr std::string_view kFromTop = "fromTop";

// The layers in the order the layer list shows them: the root list from the top, a group
// directly followed by its children from the top. Iterative, so a deep tree does not
// reach the call stack's limit.
std::vector<const Layer*> rows_from_top(const Document& doc) {
  std::vector<const Layer*> rows, work;
  for (const Layer& l : doc.layers) work.push_back(&l);  // the top ends up last: taken first
  while (!work.empty()) {
    const Layer* l = work.back();
    work.pop_back();
    rows.push_back(l);
    if (const auto* g = l->content.get_if<LayerContent::Group>())
      for (const Layer& c : g->children) work.push_back(&c);
  }
  return rows;
}

std::optional<std::uint64_t> pos_int(const json::Value& v) {
  const json::Number* n = v.if_number();
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
  return n->as_u64();
}

// A reference to the layer with this id as the document shows it, or nothing when the
// document has no such layer.
std::optional<json::Value> layer_reference(const std::vector<const Layer*>& rows, std::uint64_t id) {
  const auto at = std::find_if(rows.begin(), rows.end(), [&](const Layer* l) { return l->id.value == id; });
  if (at == rows.end()) return std::nullopt;
  const std::string& name = (*at)->name;
  const auto from_top = static_cast<std::uint64_t>(at - rows.begin());
  json::Object ref{{std::string(kRef), json::Value("layer")}};
  if (name.empty()) {
    ref[std::string(kFromTop)] = json::Value(from_top);
    return json::Value(std::move(ref));
  }
  ref["name"] = json::Value(name);
  if (std::count_if(rows.begin(), rows.end(), [&](const Layer* l) { return l->name == name; }) > 1)
    ref[std::string(kFromTop)] = json::Value(from_top);
  return json::Value(std::move(ref));
}

json::Value reference(std::string_view what) {
  return json::Value(json::Object{{std::string(kRef), json::Value(what)}});
}

// Whether a "document" of this schema field names a document by its place among the open
// ones (an index) rather than by its id.
bool by_index(const CommandSpec& spec) {
  if (spec.schema == nullptr) return false;
  for (const commands::ParamField& f : spec.schema->fields)
    if (f.name == "document") return f.shown.starts_with("index");
  return false;
}

struct Recording {
  const DocState& active;
  std::size_t active_index;
  std::vector<const Layer*> rows;  // filled on first use
  bool have_rows = false;

  const std::vector<const Layer*>& layer_rows() {
    if (!have_rows) rows = rows_from_top(*active.doc), have_rows = true;
    return rows;
  }

  // Rewrites "document" (an id, or with `index` its place among the open documents) and
  // "layer" of one object; true when something changed.
  bool rewrite_targets(json::Object& o, bool index) {
    bool changed = false;
    bool other_document = false;
    if (auto it = o.find("document"); it != o.end()) {
      if (auto id = pos_int(it->second)) {
        if (*id == (index ? active_index : active.doc->id.value)) {
          it->second = reference(index ? "documentIndex" : "document");
          changed = true;
        } else {
          other_document = true;
        }
      }
    }
    if (other_document) return changed;
    if (auto it = o.find("layer"); it != o.end())
      if (auto id = pos_int(it->second)) {
        if (active.active_layer && *id == active.active_layer->value) {
          it->second = reference("activeLayer");
          changed = true;
        } else if (auto ref = layer_reference(layer_rows(), *id)) {
          it->second = std::move(*ref);
          changed = true;
        }
      }
    return changed;
  }
};

bool may_leave_out(const CommandSpec& spec, std::string_view key) {
  if (spec.schema == nullptr) return false;
  const auto& fields = spec.schema->fields;
  const auto field = std::find_if(fields.begin(), fields.end(),
                                  [&](const commands::ParamField& f) { return f.name == key; });
  return field != fields.end() && field->optional && !field->required;
}

// A layer of `doc` named by a reference, or the failure's text.
std::expected<LayerId, std::string> resolve_layer(const DocState& active, const json::Object& ref) {
  const json::Value* name_v = nullptr;
  std::optional<std::uint64_t> from_top;
  if (auto it = ref.find("name"); it != ref.end()) name_v = &it->second;
  if (auto it = ref.find(kFromTop); it != ref.end()) from_top = pos_int(it->second);
  const std::string* name = name_v != nullptr ? name_v->if_string() : nullptr;
  if (name == nullptr && !from_top) return std::unexpected(std::string("a recorded layer names neither a name nor a row"));
  const std::vector<const Layer*> rows = rows_from_top(*active.doc);
  const std::string row_text = from_top ? " at row " + std::to_string(*from_top + 1) + " from the top" : std::string();
  if (from_top) {
    // A name that repeated in the recording document (or no name): the layer at that row.
    if (*from_top < rows.size() && (name == nullptr || rows[*from_top]->name == *name))
      return rows[*from_top]->id;
    if (name == nullptr) return std::unexpected("no layer" + row_text);
    return std::unexpected("no layer named \"" + *name + "\"" + row_text);
  }
  // A name that was the recording document's only one of its kind: the topmost layer of
  // that name.
  const auto at = std::find_if(rows.begin(), rows.end(), [&](const Layer* l) { return l->name == *name; });
  if (at == rows.end()) return std::unexpected("no layer named \"" + *name + "\"");
  return (*at)->id;
}

// Resolves a reference held in `v`, in place; nothing to do when `v` is no reference.
std::expected<bool, std::string> resolve_value(const Session& s, json::Value& v) {
  const DocState* active = s.active_state();
  const json::Object* o = v.if_object();
  if (o == nullptr) return false;
  const auto it = o->find(kRef);
  if (it == o->end()) return false;
  const std::string* what = it->second.if_string();
  if (what == nullptr) return false;
  if (active == nullptr || !active->doc) return std::unexpected(std::string("no document"));
  if (*what == "document") {
    v = json::Value(active->doc->id.value);
    return true;
  }
  if (*what == "documentIndex") {
    v = json::Value(static_cast<std::uint64_t>(*s.active));
    return true;
  }
  if (*what == "activeLayer") {
    if (!active->active_layer) return std::unexpected(std::string("no active layer"));
    v = json::Value(active->active_layer->value);
    return true;
  }
  if (*what == "layer") {
    auto id = resolve_layer(*active, *o);
    if (!id) return std::unexpected(std::move(id.error()));
    v = json::Value(id->value);
    return true;
  }
  return false;
}

// Resolves "document" and "layer" of one object in place.
std::expected<void, std::string> resolve_targets(const Session& active, json::Object& o) {
  for (std::string_view key : {std::string_view("document"), std::string_view("layer")})
    if (auto it = o.find(key); it != o.end())
      if (auto r = resolve_value(active, it->second); !r) return std::unexpected(std::move(r.error()));
  return {};
}

}  // namespace

std::optional<json::Value> recorded_form(const Session& s, const CommandSpec& spec, const json::Value& params) {
  const DocState* active = s.active_state();
  const json::Object* given = params.if_object();
  if (active == nullptr || !active->doc || given == nullptr) return std::nullopt;
  // Most calls name no target: nothing is copied for them.
  const bool names_targets = std::any_of(given->begin(), given->end(), [](const auto& member) {
    return member.first == "layer" || member.first == "document" || member.first == "comp" ||
           member.second.is_object() || member.second.if_array() != nullptr;
  });
  if (!names_targets) return std::nullopt;
  json::Object o = *given;
  Recording rec{*active, *s.active, {}, false};
  bool changed = false;
  // The active layer named at the top level: left out where the command then takes the
  // active layer itself.
  if (auto it = o.find("layer"); it != o.end() && active->active_layer && pos_int(it->second) == active->active_layer->value &&
                                 may_leave_out(spec, "layer")) {
    o.erase(it);
    changed = true;
  }
  changed |= rec.rewrite_targets(o, by_index(spec));
  // A layer comp by its name.
  if (auto it = o.find("comp"); it != o.end())
    if (auto id = pos_int(it->second)) {
      const auto& comps = active->doc->layer_comps;
      const auto c = std::find_if(comps.begin(), comps.end(), [&](const comps::LayerComp& lc) { return lc.id == *id; });
      if (c != comps.end()) {
        it->second = json::Value(c->name);
        changed = true;
      }
    }
  // One level down: a source object, or an array of them.
  for (auto& [key, value] : o) {
    if (key == "layer" || key == "document") continue;
    if (json::Object* inner = value.if_object()) {
      changed |= rec.rewrite_targets(*inner, true);
    } else if (json::Array* items = value.if_array()) {
      for (json::Value& item : *items)
        if (json::Object* inner = item.if_object()) changed |= rec.rewrite_targets(*inner, true);
    }
  }
  if (!changed) return std::nullopt;
  return json::Value(std::move(o));
}

std::expected<json::Value, std::string> resolve_recorded(const Session& active, const json::Value& params) {
  const json::Object* given = params.if_object();
  if (given == nullptr) return params;
  json::Object o = *given;
  if (auto r = resolve_targets(active, o); !r) return std::unexpected(std::move(r.error()));
  for (auto& [key, value] : o) {
    if (key == "layer" || key == "document") continue;
    if (json::Object* inner = value.if_object()) {
      if (auto r = resolve_targets(active, *inner); !r) return std::unexpected(std::move(r.error()));
    } else if (json::Array* items = value.if_array()) {
      for (json::Value& item : *items)
        if (json::Object* inner = item.if_object())
          if (auto r = resolve_targets(active, *inner); !r) return std::unexpected(std::move(r.error()));
    }
  }
  return json::Value(std::move(o));
}

}  // namespace brevanto::recorded_targets
