/*
 * Keeps named variables bound to layers, and data sets that give those variables values, inside
 * the document, and turns a chosen data set back into layer visibility, text or pixels. The
 * handlers for definitions, data sets and CSV import check their whole input first, then change a
 * copy of the active document and install it through replace_doc, which records no undo step.
 * Applying runs apply_to_doc inside Session::edit, while exporting runs it on a fresh copy per
 * data set and leaves the open document alone. Values find their variable by name, so definitions
 * have to exist before an import can recognise its columns or a data set can change a layer.
 */
#include "engine/commands/variables/variables_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "algo/resample/resample.hpp"
#include "base/unicode_case.hpp"
#include "base/unicode_class.hpp"
#include "base/utf8.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/setting_keys.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "format/store/input_file.hpp"
#include "engine/editing/output_file.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "io/export.hpp"

namespace brevanto::variables_cmds {

using variables::DataSet;
using variables::DataValue;
using variables::PixelAlign;
using variables::PixelMethod;
using variables::VariableDef;
using variables::VarKind;
using Result = std::expected<json::Value, EngineError>;

namespace {

// Each id serves twice: as the id of its row in specs() and as the command named in the handler's
// invalid-parameter errors. kApplyId is also what the pre-dispatch hook is given.
constexpr std::string_view kDefineId = "image.variables.define";
constexpr std::string_view kDataSetsId = "image.variables.dataSets";
constexpr std::string_view kApplyId = "image.applyDataSet";
constexpr std::string_view kImportId = "file.import.variableDataSets";
constexpr std::string_view kExportId = "file.export.dataSetsAsFiles";

// Indexed by the numeric value of PixelMethod in state_of, so the order here has to follow the
// enumerators. define compares the same words one by one.
constexpr std::array<std::string_view, 4> kMethods{"fit", "fill", "asIs", "conform"};
// The position in this list is the value of PixelAlign: define casts the index to the enum and
// state_of casts back. Reordering it would change the meaning of stored alignments.
constexpr std::array<std::string_view, 9> kAligns{"topLeft",    "topCenter", "topRight",     "centerLeft", "center",
                                                  "centerRight", "bottomLeft", "bottomCenter", "bottomRight"};
// Share of the free space that goes left of and above the picture, in the same order as kAligns.
// Entry 5, "centerRight", is {1, 0.5}: all horizontal slack on the left, the vertical slack split
// evenly.
constexpr std::array<std::array<double, 2>, 9> kAlignFactors{
    {{0, 0}, {0.5, 0}, {1, 0}, {0, 0.5}, {0.5, 0.5}, {1, 0.5}, {0, 1}, {0.5, 1}, {1, 1}}};

// Top-level parameters of define. The shown text spells out the entry keys by hand, so a key added
// to DefKeys must also be added there and in the summary in specs().
struct DefineKeys {
  commands::SettingKey defs;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "defs",
                          .shown =
                              "[{name, layer:id, type:visibility|textReplacement|pixelReplacement, "
                              "method?:fit|fill|asIs|conform, align?, clip?}]",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::sequence},
          self.defs);
  }
};
// Keys of one entry of `defs`, read separately for each element of the array. Required keys are
// enforced in define, since every key is optional here.
struct DefKeys {
  commands::SettingKey name, layer, type, method, align, clip;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("name", self.name).opt("layer", self.layer).opt("type", self.type).opt("method", self.method);
    v.opt("align", self.align).opt("clip", self.clip);
  }
};
// Top-level keys of the data sets command; its nested entries are read with DataSetKeys and then
// ValueKeys.
struct DataSetsKeys {
  commands::SettingKey data_sets, append;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
         commands::Param{
             .key = "dataSets", .own_type_rule = true, .takes = record::json_type::sequence},
         self.data_sets)
        .opt(commands::Param{.key = "append", .takes = record::json_type::boolean}, self.append);
  }
};
struct DataSetKeys {
  commands::SettingKey name, values;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("name", self.name).opt("values", self.values);
  }
};
// The kind words of a value are "visibility", "text" and "pixels", which differ from the type
// words of a definition, such as "textReplacement". kind_matches pairs the two vocabularies.
struct ValueKeys {
  commands::SettingKey variable, kind, value;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("variable", self.variable).opt("kind", self.kind).opt("value", self.value);
  }
};
// Both keys are optional to the reader; apply demands one of them and lets `name` win when both
// are given.
struct ApplyKeys {
  commands::SettingKey name, index;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("name", self.name)
        .opt(
            commands::Param{
                .key = "index", .own_type_rule = true, .takes = record::json_type::number},
            self.index);
  }
};
struct ImportKeys {
  commands::SettingKey path, delimiter;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path", .own_type_rule = true, .takes = record::json_type::string},
          self.path)
        .opt(commands::Param{.key = "delimiter", .takes = record::json_type::string},
             self.delimiter);
  }
};
struct ExportKeys {
  commands::SettingKey dir, format, data_sets, naming;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "dir", .own_type_rule = true, .takes = record::json_type::string},
          self.dir)
        .opt(commands::Param{.key = "format", .takes = record::json_type::string}, self.format)
        .opt(
            commands::Param{
                .key = "dataSets", .own_type_rule = true, .takes = record::json_type::sequence},
            self.data_sets)
        .opt(commands::Param{.key = "naming", .takes = record::json_type::string}, self.naming);
  }
};

// Null both for a missing key and for a value that is not a string, so callers treat the two
// alike.
const std::string* vars_text(const commands::SettingKey& k) { return k ? k->if_string() : nullptr; }
// Accepts only a number held as a positive integer. A missing key, a string or a number of another
// kind gives nothing, which callers report as a missing parameter.
std::optional<std::uint64_t> vars_index(const commands::SettingKey& k) {
  const json::Number* n = k ? k->if_number() : nullptr;
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
  return n->as_u64();
}

// Gives the long type words, which define accepts as input, so a listed definition can be sent
// back unchanged.
std::string_view kind_text(const VarKind& k) {
  if (std::holds_alternative<VarKind::Visibility>(k.value)) return "visibility";
  if (std::holds_alternative<VarKind::TextReplacement>(k.value)) return "textReplacement";
  return "pixelReplacement";
}

// Builds the answer shared by list, define and data_sets. The objects use the same keys and words
// those commands read, so the output can be edited and passed back in.
json::Value state_of(const Document& d) {
  json::Array defs;
  for (const VariableDef& def : d.variables.defs) {
    json::Object o{{"name", json::Value(def.name)}, {"layer", json::Value(def.layer.value)}, {"type", json::Value(kind_text(def.kind))}};
    // Method, alignment and clipping exist for pixel variables alone; the other kinds list just
    // name, layer and type.
    if (const auto* p = std::get_if<VarKind::PixelReplacement>(&def.kind.value)) {
      o["method"] = json::Value(kMethods[static_cast<std::size_t>(p->method)]);
      o["align"] = json::Value(kAligns[static_cast<std::size_t>(p->align)]);
      o["clip"] = json::Value(p->clip);
    }
    defs.emplace_back(std::move(o));
  }
  json::Array sets;
  for (const DataSet& ds : d.variables.data_sets) {
    json::Array values;
    for (const DataValue& v : ds.values) {
      json::Object o{{"variable", json::Value(v.variable)}};
      if (const auto* vis = std::get_if<variables::Value::Visibility>(&v.value.value)) {
        o["kind"] = json::Value("visibility"), o["value"] = json::Value(vis->visible);
      } else if (const auto* t = std::get_if<variables::Value::Text>(&v.value.value)) {
        o["kind"] = json::Value("text"), o["value"] = json::Value(t->text);
      } else {
        o["kind"] = json::Value("pixels"), o["value"] = json::Value(std::get<variables::Value::Pixels>(v.value.value).path);
      }
      values.emplace_back(std::move(o));
    }
    sets.emplace_back(json::Object{{"name", json::Value(ds.name)}, {"values", json::Value(std::move(values))}});
  }
  // "active" is the index of the data set applied last as stored in the document, or JSON null
  // when there is none.
  return json::Value(json::Object{{"defs", json::Value(std::move(defs))},
                                  {"dataSets", json::Value(std::move(sets))},
                                  {"active", d.variables.active ? json::Value(static_cast<std::uint64_t>(*d.variables.active)) : json::Value()}});
}

// Replaces the active document without an undo step (the revision counted).
void replace_doc(Session& s, Document d) {
  // The active state is dereferenced without a check, so a caller must have established that a
  // document is open. The document is passed by value: callers copy the current one, change the
  // copy and move it in here.
  DocState& st = *s.active_state();
  st.put_in_place(std::make_shared<const Document>(std::move(d)));
  // The revision is raised by hand because this path does not go through Session::edit.
  ++st.revision;
}

// True when the value's alternative fits the variable's type. The two can differ because data_sets
// stores values without looking at the definitions, and define can change a variable's type later.
// apply_to_doc relies on this test before it calls std::get on the pixel definition.
bool kind_matches(const VarKind& k, const variables::Value& v) {
  return (std::holds_alternative<VarKind::Visibility>(k.value) && std::holds_alternative<variables::Value::Visibility>(v.value)) ||
         (std::holds_alternative<VarKind::TextReplacement>(k.value) && std::holds_alternative<variables::Value::Text>(v.value)) ||
         (std::holds_alternative<VarKind::PixelReplacement>(k.value) && std::holds_alternative<variables::Value::Pixels>(v.value));
}

bool is_blank(std::string_view s) { return utf8::trim_white_space(s).empty(); }

// The picture of a pixels value, sized and placed in the layer's box.
std::expected<std::optional<Surface>, EngineError> place_picture(const Document& doc, const Layer* layer,
                                                                 const VarKind::PixelReplacement& p, const std::string& path) {
  // The target box is the layer's present content bounds for raster, text, shape and smart layers.
  // Another kind, a missing layer or empty content falls back to the whole canvas.
  Rect box{};
  if (layer != nullptr) {
    const LayerContent::Kind k = layer->content.kind();
    if (k == LayerContent::Kind::Raster || k == LayerContent::Kind::Text || k == LayerContent::Kind::Shape ||
        k == LayerContent::Kind::Smart)
      if (const Surface* own = layer->surface()) box = own->content_bounds();
  }
  if (box.is_empty()) box = Rect{0, 0, static_cast<std::int32_t>(doc.width), static_cast<std::int32_t>(doc.height)};
  // With a canvas of no area there is nothing to scale into, so an empty optional is returned and
  // the picture file is not read.
  if (box.is_empty()) return std::optional<Surface>{};
  auto bytes = file_cmds::read_input_file(std::nullopt, path);
  if (!bytes) return std::unexpected(EngineError::failed("read `" + path + "`: " + bytes.error()));
  auto picture = file_cmds::import(path, *bytes);
  if (!picture) return std::unexpected(std::move(picture.error()));
  // The size is taken before the picture is moved into the flatten call below. The floor of 1
  // keeps the scale divisions from dividing by zero.
  const double w = std::max<double>(picture->width, 1.0), h = std::max<double>(picture->height, 1.0);
  // Flattening goes straight to the pixel format of the target document's layers, because the
  // result replaces a raster layer's surface.
  const PixelFormat format = layer_pixel_format(doc);
  auto flat = flatten_to_surface(std::make_shared<const Document>(std::move(*picture)), format, std::nullopt);
  if (!flat) return std::unexpected(EngineError::failed(flat.error().message()));
  const double tw = box.width(), th = box.height();
  double sx = 1, sy = 1;
  // For a 400x400 picture and a 200x100 box the ratios are 0.5 and 0.25. Fit takes 0.25 and gives
  // 100x100, FillBounds takes 0.5 and gives 200x200, Conform uses both and gives 200x100 with the
  // proportions changed, and AsIs stays 400x400.
  switch (p.method) {
    case PixelMethod::Fit: sx = sy = std::min(tw / w, th / h); break;
    case PixelMethod::FillBounds: sx = sy = std::max(tw / w, th / h); break;
    case PixelMethod::AsIs: break;
    case PixelMethod::Conform: sx = tw / w, sy = th / h; break;
  }
  Surface placed = std::move(*flat);
  // A scale within 1e-9 of one skips the resampling, so a picture that already has the right size
  // keeps its exact pixels.
  if (std::abs(sx - 1) > 1e-9 || std::abs(sy - 1) > 1e-9)
    placed = resample::resize(placed, resample::ResampleMethod::Bicubic, std::nullopt, sx, sy);
  const auto [fx, fy] = kAlignFactors[static_cast<std::size_t>(p.align)];
  // Free space times the alignment factor, plus the box origin. Centered in a 200x100 box at the
  // origin, the 100x100 Fit result lands at x 50, y 0. The 200x200 FillBounds result has negative
  // space, (100 - 200) * 0.5, and starts at y -50.
  const auto x = static_cast<std::int32_t>(std::round((tw - sx * w) * fx + box.x0));
  const auto y = static_cast<std::int32_t>(std::round((th - sy * h) * fy + box.y0));
  const Rect content = placed.content_bounds();
  placed = placed.translated(x, y, content);
  // Cropping comes after the move because the box is in document coordinates. Without clip, a
  // FillBounds or AsIs picture may reach past the box.
  if (p.clip) placed = resample::crop_surface(placed, box);
  return std::optional<Surface>(std::move(placed));
}

}  // namespace

EngineError bad(std::string_view id, std::string_view message) { return EngineError::invalid_params(id, message); }

// Also the last step of define and data_sets, which call it after replace_doc so that the answer
// shows the installed state.
std::expected<json::Value, EngineError> list(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  return state_of(*st->doc);
}

// Cuts CSV text into records at line breaks outside quotes. The text a,"x", a line break inside
// quotes included, stays one record. The results are views into `text`, so its buffer must outlive
// them; quotes are left in place for split_csv.
std::vector<std::string_view> csv_records(std::string_view text) {
  std::vector<std::string_view> out;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A doubled quote inside a quoted cell flips the flag twice and leaves it as it was, so
    // escapes need no special case here.
    if (text[i] == '"') quoted = !quoted;
    else if (text[i] == '\n' && !quoted) {
      std::size_t end = i;
      // Drops the carriage return of a CRLF ending. The comparison with start keeps an empty line
      // from looking back into the record before it.
      if (end > start && text[end - 1] == '\r') --end;
      out.push_back(text.substr(start, end - start));
      start = i + 1;
    }
  }
  // The last record may lack a line break. Text that ends in one leaves start at the end and adds
  // no empty record.
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// Splits one record into cells with quotes removed. For example a,"b ""c"", d", gives three cells:
// a, then b "c", d, then an empty one after the last comma. There is at least one cell even for an
// empty record, so callers may read cell 0 unchecked.
std::vector<std::string> split_csv(std::string_view record, char separator) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const char c = record[i];
    if (!quoted) {
      // A quote may open in the middle of a cell and is dropped: ab"c,d" becomes the single cell
      // abc,d.
      if (c == '"') quoted = true;
      else if (c == separator) cells.emplace_back();
      else cells.back() += c;
    } else if (c != '"') {
      cells.back() += c;
    } else if (i + 1 < record.size() && record[i + 1] == '"') {
      // Two quotes in a row inside a quoted cell stand for one; the extra step skips the second so
      // that it does not close the cell.
      cells.back() += '"';
      ++i;
    } else {
      quoted = false;
    }
  }
  return cells;
}

// Writes the values into `doc` in order, so a later value for the same variable wins. Values with
// no definition or of the wrong kind are skipped, as are layers that no longer exist. On an error
// the earlier values have already been written, so callers hand in a document they can abandon.
std::expected<void, EngineError> apply_to_doc(Document& doc, const std::vector<VariableDef>& defs,
                                              const std::vector<DataValue>& values) {
  for (const DataValue& v : values) {
    const auto def = std::find_if(defs.begin(), defs.end(), [&](const VariableDef& d) { return d.name == v.variable; });
    if (def == defs.end() || !kind_matches(def->kind, v.value)) continue;
    Layer* layer = doc.layer_mut(def->layer);
    if (const auto* vis = std::get_if<variables::Value::Visibility>(&v.value.value)) {
      if (layer != nullptr) layer->visible = vis->visible;
    } else if (const auto* t = std::get_if<variables::Value::Text>(&v.value.value)) {
      TextLayer* text = layer != nullptr ? layer->content.get_if<LayerContent::Text>() : nullptr;
      if (text == nullptr) continue;
      // The old state is kept for the refresh at the end, so it must be copied before the text
      // changes. The layer is then looked up again, so the writes go through a pointer obtained
      // after the copy.
      const Document before = doc;
      TextLayer& tl = *doc.layer_mut(def->layer)->content.get_if<LayerContent::Text>();
      // New text takes the character and paragraph style of the first run, or the fallback when
      // there is none. Later styles are dropped, since their positions belonged to the old text.
      const text::CharStyle style = tl.runs.empty() ? tl.fallback_char_style() : tl.runs.front().style;
      const text::ParagraphStyle para = tl.paragraphs.empty() ? text::ParagraphStyle{} : tl.paragraphs.front().style;
      tl.text = t->text;
      // One run spans the whole new text, measured in bytes of the string: "Hello" gives 5.
      tl.runs = {text::TextRun{tl.text.size(), style}};
      tl.paragraphs = {text::ParagraphRun{tl.text.size(), para}};
      tl.sync_summary();
      type_cmds::refresh(before, tl);
    } else {
      // kind_matches has already paired the value with a pixel definition, so this std::get cannot
      // throw.
      const auto& p = std::get<VarKind::PixelReplacement>(def->kind.value);
      auto placed = place_picture(doc, layer, p, std::get<variables::Value::Pixels>(v.value.value).path);
      if (!placed) return std::unexpected(std::move(placed.error()));
      // Only raster content takes the placed surface. The picture is read beforehand whatever the
      // layer is, so an unreadable file ends the run for other layers too.
      if (*placed && layer != nullptr)
        if (Surface* own = layer->content.get_if<LayerContent::Raster>()) *own = std::move(**placed);
    }
  }
  return {};
}

// Fills in the naming pattern. With "{index}-{name}", the set "Red & Blue" at index 7 becomes
// 007-Red___Blue. The extension is added by the caller, which also checks the finished name.
std::string export_name(std::string_view naming, std::string_view data_set, std::size_t index, std::string_view document) {
  std::string safe;
  for (std::size_t i = 0; i < data_set.size();) {
    // Works by code point, so an accented letter is kept with all its bytes, and a symbol of
    // several bytes becomes a single underscore.
    const auto [c, n] = utf8::code_point_at(data_set, i);
    if (c == '-' || unicode::is_alphanumeric(c)) safe.append(data_set.substr(i, n));
    else safe += '_';
    i += n;
  }
  std::string k = std::to_string(index);
  // Pads to three digits, so 7 gives 007; an index of 1000 or more keeps its full length.
  if (k.size() < 3) k.insert(0, 3 - k.size(), '0');
  const auto replace_all = [](std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the placeholder
    // is not expanded again and the loop ends.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
  };
  // The order matters: the cleaned set name has no braces left and the index is digits, so neither
  // can introduce a placeholder. The document name is inserted unfiltered and therefore goes last,
  // where braces in it stay literal.
  return replace_all(replace_all(replace_all(std::string(naming), "{name}", safe), "{index}", k), "{document}", document);
}

namespace {

// Replaces the whole list of definitions; an empty array removes them all. Every entry is checked
// before the document is copied, so a refused call leaves the old definitions in place. Data sets
// are left as they are, even where they name variables that are gone.
Result define(Session& s, const json::Value& params) {
  const DefineKeys k = commands::read_keys<DefineKeys>(params);
  const json::Array* given = k.defs ? k.defs->if_array() : nullptr;
  if (given == nullptr) return std::unexpected(bad(kDefineId, "need `defs`"));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  std::vector<VariableDef> defs;
  for (const json::Value& e : *given) {
    const DefKeys d = commands::read_keys<DefKeys>(e);
    const std::string* name = vars_text(d.name);
    if (name == nullptr) return std::unexpected(bad(kDefineId, "a def needs `name`"));
    const auto layer = vars_index(d.layer);
    if (!layer) return std::unexpected(bad(kDefineId, "a def needs `layer`"));
    // The layer must exist now, but its kind is not compared with the variable's type;
    // apply_to_doc handles a mismatch by leaving the layer unchanged.
    if (st->doc->layer(LayerId{*layer}) == nullptr) return std::unexpected(EngineError::no_such_layer(LayerId{*layer}));
    const std::string* type = vars_text(d.type);
    VarKind kind;
    if (type != nullptr && *type == "visibility") {
      kind.value = VarKind::Visibility{};
    } else if (type != nullptr && (*type == "text" || *type == "textReplacement")) {
      kind.value = VarKind::TextReplacement{};
    } else if (type != nullptr && (*type == "pixel" || *type == "pixelReplacement")) {
      VarKind::PixelReplacement p;
      if (const std::string* m = vars_text(d.method)) {
        // "fit" and unknown words alike keep the default method of PixelReplacement. Unlike a bad
        // type, an unknown method or alignment is not refused.
        if (*m == "fill") p.method = PixelMethod::FillBounds;
        else if (*m == "asIs") p.method = PixelMethod::AsIs;
        else if (*m == "conform") p.method = PixelMethod::Conform;
      }
      if (const std::string* a = vars_text(d.align))
        for (std::size_t i = 0; i < kAligns.size(); ++i)
          if (*a == kAligns[i]) p.align = static_cast<PixelAlign>(i);
      p.clip = d.clip && d.clip->is_bool() && *d.clip->if_bool();
      kind.value = p;
    } else {
      return std::unexpected(bad(kDefineId, "a def needs a valid `type`"));
    }
    // Values refer to variables by name and the lookups take the first match, so a second
    // definition of the same name could not be reached.
    if (std::any_of(defs.begin(), defs.end(), [&](const VariableDef& v) { return v.name == *name; }))
      return std::unexpected(bad(kDefineId, "duplicate variable `" + *name + "`"));
    defs.push_back(VariableDef{*name, LayerId{*layer}, kind});
  }
  Document d = *st->doc;
  d.variables.defs = std::move(defs);
  replace_doc(s, std::move(d));
  return list(s);
}

// Stores data sets given as JSON. Variable names are not compared with the definitions, so sets
// may be stored before their variables are defined. Repeated set names are accepted too; apply
// then finds the first of them by name.
Result data_sets(Session& s, const json::Value& params) {
  const DataSetsKeys k = commands::read_keys<DataSetsKeys>(params);
  const json::Array* given = k.data_sets ? k.data_sets->if_array() : nullptr;
  if (given == nullptr) return std::unexpected(bad(kDataSetsId, "need `dataSets`"));
  std::vector<DataSet> sets;
  for (const json::Value& e : *given) {
    const DataSetKeys d = commands::read_keys<DataSetKeys>(e);
    const std::string* name = vars_text(d.name);
    if (name == nullptr) return std::unexpected(bad(kDataSetsId, "a data set needs `name`"));
    DataSet ds{*name, {}};
    // A set without a `values` array is kept as an empty set, while a malformed value inside the
    // array refuses the whole command.
    if (const json::Array* values = d.values ? d.values->if_array() : nullptr)
      for (const json::Value& ve : *values) {
        const ValueKeys v = commands::read_keys<ValueKeys>(ve);
        const std::string* variable = vars_text(v.variable);
        if (variable == nullptr) return std::unexpected(bad(kDataSetsId, "a value needs `variable`"));
        const std::string* kind = vars_text(v.kind);
        // The raw pointer is null when the key is absent, so each branch below tests it before
        // checking that the JSON type suits the kind.
        const json::Value* value = v.value.value;
        DataValue dv{*variable, {}};
        if (kind != nullptr && *kind == "visibility" && value != nullptr && value->is_bool())
          dv.value.value = variables::Value::Visibility{*value->if_bool()};
        else if (kind != nullptr && *kind == "text" && value != nullptr && value->is_string())
          dv.value.value = variables::Value::Text{*value->if_string()};
        else if (kind != nullptr && *kind == "pixels" && value != nullptr && value->is_string())
          dv.value.value = variables::Value::Pixels{*value->if_string()};
        else
          return std::unexpected(bad(kDataSetsId, "a value needs `kind` and `value`"));
        ds.values.push_back(std::move(dv));
      }
    sets.push_back(std::move(ds));
  }
  // Just a JSON true appends; anything else replaces the stored sets.
  const bool append = k.append && k.append->is_bool() && *k.append->if_bool();
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  Document d = *st->doc;
  if (!append) d.variables.data_sets.clear();
  d.variables.data_sets.insert(d.variables.data_sets.end(), sets.begin(), sets.end());
  replace_doc(s, std::move(d));
  return list(s);
}

// Applies one stored data set to the layers as an edit named after it, then notes its index as the
// active one.
Result apply(Session& s, const json::Value& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const ApplyKeys k = commands::read_keys<ApplyKeys>(params);
  const std::vector<DataSet>& sets = st->doc->variables.data_sets;
  std::size_t index = 0;
  if (const std::string* name = vars_text(k.name)) {
    const auto it = std::find_if(sets.begin(), sets.end(), [&](const DataSet& d) { return d.name == *name; });
    if (it == sets.end()) return std::unexpected(bad(kApplyId, "no data set `" + *name + "`"));
    index = static_cast<std::size_t>(it - sets.begin());
  } else if (const auto i = vars_index(k.index)) {
    // The index counts from zero and is compared in 64 bits before it is narrowed to size_t.
    if (*i >= sets.size()) return std::unexpected(bad(kApplyId, "no data set at index " + std::to_string(*i)));
    index = static_cast<std::size_t>(*i);
  } else {
    return std::unexpected(bad(kApplyId, "need `name` or `index`"));
  }
  // Copied, as are the definitions below, because `sets` refers into the current document and the
  // edit may put another in its place.
  const DataSet chosen = sets[index];
  // Picture paths come from the stored data set and are not among the command's own parameters.
  // Each is therefore shown to the hook as a `path` parameter before the edit starts, and the
  // first refusal ends the command with nothing changed.
  if (s.pre_dispatch != nullptr)
    for (const DataValue& v : chosen.values)
      if (const auto* p = std::get_if<variables::Value::Pixels>(&v.value.value))
        if (auto refused = s.pre_dispatch(kApplyId, json::Value(json::Object{{"path", json::Value(p->path)}}))) return std::unexpected(std::move(*refused));
  const std::vector<VariableDef> defs = st->doc->variables.defs;
  auto done = s.edit("Apply Data Set \"" + chosen.name + "\"", [&](Document& d, std::optional<LayerId>&) -> Result {
    if (auto applied = apply_to_doc(d, defs, chosen.values); !applied) return std::unexpected(std::move(applied.error()));
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // The active index goes into the document of the step just recorded, so undoing the
  // step restores the earlier index with the layers.
  Document d = *s.active_state()->doc;
  d.variables.active = index;
  replace_doc(s, std::move(d));
  return json::Value(json::Object{{"applied", json::Value(chosen.name)}, {"index", json::Value(static_cast<std::uint64_t>(index))}});
}

// Reads a CSV file into data sets and replaces the stored ones. Columns are recognised through the
// current definitions, which also decide how each cell is read.
Result import_data_sets(Session& s, const json::Value& params) {
  const ImportKeys k = commands::read_keys<ImportKeys>(params);
  const std::string* path = vars_text(k.path);
  if (path == nullptr) return std::unexpected(bad(kImportId, "need `path`"));
  char sep = ',';
  // The first byte of the delimiter is the separator, so ";;" splits at each semicolon; an empty
  // string keeps the comma.
  if (const std::string* d = vars_text(k.delimiter); d != nullptr && !d->empty()) sep = d->front();
  auto bytes = file_cmds::read_input_file(s.read_roots, *path, kMaxCsvBytes);
  if (!bytes) return std::unexpected(EngineError::failed("read `" + *path + "`: " + bytes.error()));
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!utf8::is_well_formed(text))
    return std::unexpected(EngineError::failed("read `" + *path + "`: stream did not contain valid UTF-8"));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  std::vector<std::string_view> records;
  // Blank lines are dropped before anything is counted, so they shift neither the header nor the
  // numbers in default names.
  for (std::string_view r : csv_records(text))
    if (!is_blank(r)) records.push_back(r);
  if (records.empty()) return std::unexpected(bad(kImportId, "empty CSV"));
  const std::vector<std::string> header = split_csv(records[0], sep);
  // The first column holds set names if its heading is blank or "dataset" in any letter case.
  // Otherwise it is an ordinary variable column and reading starts at 0.
  const bool named = is_blank(header[0]) || unicode::to_lower(header[0]) == "dataset";
  const std::size_t first = named ? 1 : 0;
  const std::vector<VariableDef>& defs = st->doc->variables.defs;
  std::vector<DataSet> sets;
  for (std::size_t n = 1; n < records.size(); ++n) {
    const std::vector<std::string> cells = split_csv(records[n], sep);
    DataSet ds;
    // The header is record 0, so n counts data rows from 1. A second row with a blank name cell
    // becomes "Data Set 2".
    ds.name = named && !is_blank(cells[0]) ? cells[0] : "Data Set " + std::to_string(n);
    // Stops at the shorter of header and row: a short row simply has no value for the missing
    // columns, and extra cells are ignored. Headings must equal a variable name exactly, or the
    // column is skipped.
    for (std::size_t c = first; c < header.size() && c < cells.size(); ++c) {
      const auto def = std::find_if(defs.begin(), defs.end(), [&](const VariableDef& d) { return d.name == header[c]; });
      if (def == defs.end()) continue;
      DataValue v{header[c], {}};
      if (std::holds_alternative<VarKind::Visibility>(def->kind.value)) {
        std::string t(utf8::trim_white_space(cells[c]));
        for (char& ch : t)
          if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        // These five words mean visible, after trimming and lowering ASCII letters, so " Yes "
        // shows the layer. Any other text, including an empty cell, hides it.
        v.value.value = variables::Value::Visibility{t == "1" || t == "on" || t == "yes" || t == "true" || t == "visible"};
      } else if (std::holds_alternative<VarKind::TextReplacement>(def->kind.value)) {
        v.value.value = variables::Value::Text{cells[c]};
      } else {
        v.value.value = variables::Value::Pixels{cells[c]};
      }
      ds.values.push_back(std::move(v));
    }
    sets.push_back(std::move(ds));
  }
  Document d = *st->doc;
  d.variables.data_sets = std::move(sets);
  // Counted before the document is moved away in the next call.
  const std::size_t imported = d.variables.data_sets.size();
  replace_doc(s, std::move(d));
  return json::Value(json::Object{{"imported", json::Value(static_cast<std::uint64_t>(imported))}});
}

// Writes one file per chosen data set. All names are worked out and checked before the directory
// is made, so a naming error leaves the disk untouched.
Result export_as_files(Session& s, const json::Value& params) {
  const ExportKeys k = commands::read_keys<ExportKeys>(params);
  const std::string* dir = vars_text(k.dir);
  if (dir == nullptr) return std::unexpected(bad(kExportId, "need `dir`"));
  const std::string format = vars_text(k.format) != nullptr ? *vars_text(k.format) : std::string("png");
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Holding the shared pointer keeps this document alive, and with it the data sets that `chosen`
  // points to, for the whole export.
  const std::shared_ptr<const Document> source = st->doc;
  std::vector<const DataSet*> chosen;
  // A choice that is no list, or holds an entry that is no name, names no data set:
  // refused rather than read as every data set or skipped. A name no data set has is
  // skipped.
  if (k.data_sets) {
    const json::Array* list = k.data_sets.value->if_array();
    if (list == nullptr || !std::all_of(list->begin(), list->end(), [](const json::Value& n) { return n.is_string(); }))
      return std::unexpected(bad(kExportId, "`dataSets` must be a list of data set names"));
  }
  if (const json::Array* names = k.data_sets ? k.data_sets->if_array() : nullptr) {
    // Walks the document's sets, so files and {index} follow the stored order whatever the order
    // of the request, and a name asked for twice is exported once.
    for (const DataSet& ds : source->variables.data_sets)
      if (std::any_of(names->begin(), names->end(), [&](const json::Value& n) { return n.is_string() && *n.if_string() == ds.name; }))
        chosen.push_back(&ds);
  } else {
    for (const DataSet& ds : source->variables.data_sets) chosen.push_back(&ds);
  }
  // Reached when the document has no data sets, when the given list is empty and when none of its
  // names is found.
  if (chosen.empty()) return std::unexpected(bad(kExportId, "no data sets to export"));
  const std::string naming = vars_text(k.naming) != nullptr ? *vars_text(k.naming) : std::string("{name}");
  // Cuts at the last dot: "poster.final.psd" gives "poster.final" for {document}. A name without a
  // dot is used whole.
  const std::size_t dot = source->name.rfind('.');
  const std::string base = dot == std::string::npos ? source->name : source->name.substr(0, dot);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const std::string file = export_name(naming, chosen[i]->name, i + 1, base);
    // Names come from the document (its data sets and its name): after substitution each
    // must stay one file inside "dir".
    if (file.empty() || file == "." || file == ".." || file.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
      return std::unexpected(bad(kExportId, kNamingNotAPath));
    const std::string path = *dir + "/" + file + "." + format;
    // Compared without regard to case, so the sets "Red 1" and "red_1", which become Red_1 and
    // red_1, are refused. paths[j] belongs to chosen[j] because each pass adds exactly one path.
    for (std::size_t j = 0; j < paths.size(); ++j)
      if (unicode::to_lower(paths[j]) == unicode::to_lower(path))
        return std::unexpected(bad(kExportId, "data sets `" + chosen[j]->name + "` and `" + chosen[i]->name +
                                                  "` resolve to the same output `" + path +
                                                  "`; include {index} in `naming` to use distinct filenames"));
    paths.push_back(path);
  }
  // Asked before create_directories, so a refusal leaves no new directory behind.
  if (!file_cmds::export_allowed(s, paths.front()))
    return std::unexpected(EngineError::failed("Data Sets as Files may not write into " + *dir));
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return std::unexpected(EngineError::failed("mkdir `" + *dir + "`: " + ec.message()));
  json::Array files;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    // Each set starts from the untouched source, so a layer changed by one set does not carry over
    // into the next file.
    Document copy = *source;
    if (auto applied = apply_to_doc(copy, source->variables.defs, chosen[i]->values); !applied)
      return std::unexpected(std::move(applied.error()));
    auto encoded = io::export_(copy, format, io::ExportOptions{});
    if (!encoded) return std::unexpected(EngineError::failed("export `" + chosen[i]->name + "`: " + encoded.error().message()));
    // A failure here or above returns at once; files written for earlier sets are not removed.
    if (auto written = file_cmds::write_export(s, "Data Sets as Files", paths[i], encoded->bytes); !written)
      return std::unexpected(std::move(written.error()));
    files.emplace_back(paths[i]);
  }
  // Taken before `files` is moved into the answer.
  const std::size_t count = files.size();
  return json::Value(json::Object{{"files", json::Value(std::move(files))}, {"count", json::Value(static_cast<std::uint64_t>(count))}});
}

// Adapts list to the signature that command rows run; the parameters are ignored.
Result list_row(Session& s, const json::Value&) { return list(s); }

// Builds one row. Keys should be the struct the handler reads with, so that the published schema
// and the accepted parameters agree. Every row shares the enable test that asks for an open
// document.
template <class Keys>
CommandSpec vars_row(std::string_view id, std::string_view label, std::span<const std::string_view> menu, RunFn run,
                     bool recordable, std::string_view summary) {
  return commands::with_summary(
      commands::with_schema<Keys>(CommandSpec{id, label, menu, {}, stamp_cmds::has_doc, run, std::nullopt, recordable, nullptr, 0}),
      summary);
}

}  // namespace

// The menu arrays are static because the rows receive them as spans, which own nothing. The
// summaries repeat the parameter shapes as text and need updating along with the key structs.
// "variables.list" has no menu and is the one row not marked recordable.
std::vector<CommandSpec> specs() {
  static constexpr std::array<std::string_view, 2> kVariablesMenu{"Image", "Variables"};
  static constexpr std::array<std::string_view, 1> kImageMenu{"Image"};
  static constexpr std::array<std::string_view, 2> kImportMenu{"File", "Import"};
  static constexpr std::array<std::string_view, 2> kExportMenu{"File", "Export"};
  return {
      vars_row<DefineKeys>(kDefineId, "Define…", kVariablesMenu, define, true,
                           "{defs:[{name, layer:id, type:visibility|textReplacement|pixelReplacement, method?:fit|fill|asIs|conform, align?, clip?}]} → {defs,dataSets,active}"),
      vars_row<DataSetsKeys>(kDataSetsId, "Data Sets…", kVariablesMenu, data_sets, true,
                             "{dataSets:[{name, values:[{variable, kind:visibility|text|pixels, value}]}], append?} → {defs,dataSets,active}"),
      vars_row<ApplyKeys>(kApplyId, "Apply Data Set…", kImageMenu, apply, true,
                          "{name|index} → {applied, index}: sets layer visibility/text/pixels from the data set (one history step)"),
      vars_row<ImportKeys>(kImportId, "Variable Data Sets…", kImportMenu, import_data_sets, true,
                           "{path, delimiter?} → {imported}: CSV header = variable names, each row a data set (first column may be the data-set name)"),
      vars_row<ExportKeys>(kExportId, "Data Sets as Files…", kExportMenu, export_as_files, true,
                           R"({dir, format?:png, dataSets?[names], naming?:"{name}|{index}|{document}"} → {files,count}: apply each data set and export the flattened document; colliding filenames are rejected before writing (include {index} to disambiguate))"),
      vars_row<commands::NoParams>("variables.list", "List Variables", {}, list_row, false, "{} → {defs,dataSets,active}"),
  };
}

}  // namespace brevanto::variables_cmds
