/*
 * Implements the style sheet commands for character and paragraph sheets, one handler per verb,
 * with the kind passed as an argument. A typical edit copies the document's sheets, reads the
 * parameters, changes the copy and hands it to commit, which installs it as one undo step; a
 * refusal before that point leaves the document as it was. Deletion edits the document directly,
 * because it must keep the text's look. Style options are worked out in a helper that the preview
 * function shares, so a preview and the real command follow the same rules. At the end, a table of
 * rows is expanded into one command for each pair of verb and kind.
 */
#include "engine/commands/type_styles/type_styles_cmds.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>

#include "base/utf8.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/type/type_edit.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/commands/type_styles/style_attrs.hpp"
#include "engine/commands/type_styles/style_targets.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::type_styles_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;
using commands::SettingKey;
using text_styles::AttrObject;
using text_styles::CharacterStyleDef;
using text_styles::kDefaultFamily;
using text_styles::ParagraphStyleDef;

// The summaries are written by hand and attached in specs, while the schema comes from StyleKeys.
// A key added to one has to be added to the other, or the help text and the declared keys drift
// apart.
constexpr std::string_view kNewSummary =
    R"~({"name":str?,"attrs":{model fields as in type.info ("size_pt":36,"font_family":"Inter","align":"Center",…) or Character/Paragraph panel keys as in type.setStyle ("size":36,"font":"Inter","color":"#rrggbb","align":"center",…)}?,"fromSelection":bool=true (start from the targeted text's formatting),"apply":bool=false,"layer":id? | "layers":[id]? (default: the selected type layers),"range":[startChar,endChar]? (one layer; default all text)} → {"id","name"})~";
constexpr std::string_view kDuplicateSummary =
    R"~({"id":u32})~";
constexpr std::string_view kDeleteSummary =
    R"~({"id":u32} (text keeps its formatting as overrides))~";
constexpr std::string_view kRenameSummary =
    R"~({"id":u32,"name":str})~";
constexpr std::string_view kSetSummary =
    R"~({"id":u32 (paragraph: 0 = Basic Paragraph),"name":str?,"attrs":{model fields as in type.info ("size_pt":36,"font_family":"Inter","align":"Center",…) or Character/Paragraph panel keys as in type.setStyle ("size":36,"font":"Inter","color":"#rrggbb","align":"center",…)},"replace":bool=false (drop attributes not given),"clear":[field]?} (text using the style updates, overrides kept))~";
constexpr std::string_view kApplySummary =
    R"~({"id":u32|0|null (0/null: None / Basic Paragraph),"clearOverrides":bool=false (Alt-click),"layer":id? | "layers":[id]? (default: the selected type layers),"range":[startChar,endChar]? (one layer; default all text)})~";
constexpr std::string_view kRedefineSummary =
    R"~({"id":u32? (default: the targeted text's style),"layer":id? | "layers":[id]? (default: the selected type layers),"range":[startChar,endChar]? (one layer; default all text)} (the style takes the formatting of the start of the targeted text))~";
constexpr std::string_view kClearOverrideSummary =
    R"~({"layer":id? | "layers":[id]? (default: the selected type layers),"range":[startChar,endChar]? (one layer; default all text)})~";
constexpr std::string_view kListSummary =
    R"~({"layer":id? | "layers":[id]? (default: the selected type layers),"range":[startChar,endChar]? (one layer; default all text)} → {"styles":[{"id","name",attributes,"resolved"}],"current":{"character":id|null (mixed),"characterOverride":bool,"paragraph":id|null,"paragraphOverride":bool}})~";

// Every key the rows' summaries name; each handler reads the ones it takes.
struct StyleKeys {
  // One record serves all the verbs, so reading a key here doesn't mean that a handler uses it.
  // The handlers test found before they dereference it.
  SettingKey id, name, attrs, from_selection, apply, replace, clear, clear_overrides, layer, layers, range;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // The id, layer and layers keys are declared without a JSON type, unlike the others. The id is
    // converted later, in lookup_id, which gives its own error.
    v.opt("id", self.id)
        .opt(commands::Param{.key = "name", .takes = record::json_type::string}, self.name)
        .opt(commands::Param{.key = "attrs", .takes = record::json_type::map}, self.attrs)
        .opt(commands::Param{.key = "fromSelection", .takes = record::json_type::boolean},
             self.from_selection);
    v.opt(commands::Param{.key = "apply", .takes = record::json_type::boolean}, self.apply)
        .opt(commands::Param{.key = "replace", .takes = record::json_type::boolean}, self.replace)
        .opt(commands::Param{.key = "clear", .takes = record::json_type::sequence}, self.clear);
    v.opt(commands::Param{.key = "clearOverrides", .takes = record::json_type::boolean},
          self.clear_overrides)
        .opt("layer", self.layer)
        .opt("layers", self.layers);
    v.opt(commands::Param{.key = "range", .takes = record::json_type::sequence}, self.range);
  }
};

// A missing key or a value that isn't a boolean is neither true nor false here. The choice of test
// therefore sets the default: fromSelection is tested with is_false and so defaults to on, while
// apply, replace and clearOverrides are tested with is_true and default to off.
bool is_true(const SettingKey& k) { return k.found && k.found->if_bool() && *k.found->if_bool(); }
bool is_false(const SettingKey& k) { return k.found && k.found->if_bool() && !*k.found->if_bool(); }

// Gives both the registered id and the command name used in error messages, so the two can't
// differ. Character with "new" gives "type.characterStyle.new".
std::string command_id(StyleKind kind, std::string_view verb) {
  return std::string(kind == StyleKind::Character ? "type.characterStyle." : "type.paragraphStyle.") +
         std::string(verb);
}

std::string_view kind_word(StyleKind kind) { return kind == StyleKind::Character ? "character" : "paragraph"; }

// Needs an active document, so handlers check active_state first. The result refers into the live
// document: take a copy before editing or before a commit replaces what it points to.
const TextStyles& sheets_of(const Session& s) { return s.active_state()->doc->text_styles; }

// The sheet named by "id".
std::expected<std::uint32_t, EngineError> lookup_id(std::string_view cmd, const TextStyles& sheets,
                                                    const StyleKeys& keys, StyleKind kind, bool none_allowed) {
  // Turns the "id" key into an id that is known to exist in the list of this kind. Callers rely on
  // that check when they later search for the sheet and use the result without testing it again.
  if (!keys.id.found) return std::unexpected(bad(cmd, "missing `id`"));
  auto id = commands::u32_id(cmd, "id", *keys.id.found);
  if (!id) return std::unexpected(std::move(id.error()));
  // Zero is settled before the lists are searched because it names no stored sheet: it means None
  // for characters and the Basic Paragraph for paragraphs. Callers that pass none_allowed must
  // handle a returned 0 themselves.
  if (*id == 0) {
    if (none_allowed) return 0u;
    return std::unexpected(bad(cmd, kind == StyleKind::Paragraph ? "Basic Paragraph can't be changed this way"
                                                                 : "\"None\" is not a style"));
  }
  const bool found = kind == StyleKind::Character ? sheets.find_character(*id) != nullptr
                                                  : sheets.find_paragraph(*id) != nullptr;
  if (!found) return std::unexpected(bad(cmd, "no style with id " + std::to_string(*id)));
  return *id;
}

// One more than the largest id of the kind's list, 1 for an empty list.
std::expected<std::uint32_t, EngineError> next_id(const TextStyles& sheets, StyleKind kind) {
  // Ids 3 and 7 give 8: gaps below the largest id aren't filled, and the order of the list doesn't
  // matter. The two kinds are numbered separately, so a character sheet and a paragraph sheet may
  // have the same id.
  std::optional<std::uint32_t> largest;
  auto see = [&](std::uint32_t id) { largest = largest ? std::max(*largest, id) : id; };
  if (kind == StyleKind::Character)
    for (const CharacterStyleDef& d : sheets.character) see(d.id);
  else
    for (const ParagraphStyleDef& d : sheets.paragraph) see(d.id);
  if (!largest) return 1u;
  // Adding one to the largest 32-bit value would wrap to 0, the id reserved for None and the Basic
  // Paragraph, so the request is refused instead.
  if (*largest == std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(EngineError::failed(std::string(kind_word(kind)) + " style id space exhausted"));
  return *largest + 1;
}

// Given values win, and keys that only the destination has stay. Laying {b:3, c:4} into {a:1, b:2}
// leaves {a:1, b:3, c:4}.
void lay_into(AttrObject& into, const AttrObject& given) {
  for (const auto& [key, value] : given) into[key] = value;
}

// Lets the "current" member be present in an answer even when nothing is targeted; it then holds a
// default JSON value.
json::Value no_current(const std::optional<json::Value>& c) { return c ? *c : json::Value(); }

// ---- new ---------------------------------------------------------------------------------

Result new_style(Session& s, const json::Value& params, StyleKind kind) {
  const std::string cmd = command_id(kind, "new");
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  // A working copy: the new sheet reaches the document only through the commit below, so an error
  // on the way adds nothing.
  TextStyles sheets = sheets_of(s);
  const StyleKeys keys = commands::read_keys<StyleKeys>(params);
  static const json::Value kNull;
  auto parsed = parse_attrs(cmd, keys.attrs.found ? *keys.attrs.found : kNull);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  auto& [char_attrs, para_attrs] = *parsed;
  // Sampling is on unless fromSelection is an explicit false. When there is no text to sample, the
  // sheet is simply built from the given attributes.
  if (!is_false(keys.from_selection))
    if (auto taken = sample(s, params)) {
      // A paragraph sheet is measured against a default TextStyles instead of the document's own
      // sheets. Formatting that the sampled text gets from its present sheets is therefore
      // recorded in the new sheet wherever it differs from those defaults.
      const TextStyles none;
      AttrObject chars;
      if (kind == StyleKind::Paragraph) {
        chars = text_styles::diff_attrs(taken->character, none.resolve_char(std::nullopt, std::nullopt, kDefaultFamily));
        AttrObject paras = text_styles::diff_attrs(taken->paragraph, none.resolve_para(std::nullopt));
        lay_into(paras, para_attrs);
        para_attrs = std::move(paras);
      } else {
        // A character sheet stores only what goes beyond the sampled text's paragraph sheet. If
        // that sheet resolves to 12 points and the text is 36, the size is stored; if the text is
        // 12 as well, it is left out and keeps following the paragraph.
        chars = text_styles::diff_attrs(
            taken->character, sheets.resolve_char(taken->paragraph.style_sheet, std::nullopt, kDefaultFamily));
      }
      // The explicit attributes are laid over the sampled ones, so a caller's value wins where
      // both name the same key. Swapping the two would let the selection override the request.
      lay_into(chars, char_attrs);
      char_attrs = std::move(chars);
    }
  const std::string name = keys.name.found && keys.name.found->if_string()
                               ? *keys.name.found->if_string()
                               : sheets.unique_name(kind, kind == StyleKind::Character ? "Character Style"
                                                                                       : "Paragraph Style");
  auto id = next_id(sheets, kind);
  if (!id) return std::unexpected(std::move(id.error()));
  if (kind == StyleKind::Character)
    sheets.character.push_back({*id, name, char_attrs});
  else
    sheets.paragraph.push_back({*id, name, para_attrs, char_attrs});
  // Without apply, the list stays empty and the choice neutral, so the commit installs the sheet
  // and gives it to no text.
  std::vector<StyleTarget> targets;
  StyleChoice choice;
  if (is_true(keys.apply)) {
    // Targets are resolved before the commit, so a request to apply with nothing to apply to is
    // refused without leaving a new sheet behind.
    auto ranges = target_ranges(s, params);
    if (!ranges) return std::unexpected(std::move(ranges.error()));
    targets = std::move(*ranges);
    (kind == StyleKind::Character ? choice.character : choice.paragraph) = SheetChoice::sheet(*id);
  }
  auto done = commit(s, kind == StyleKind::Character ? "New Character Style" : "New Paragraph Style",
                     std::move(sheets), targets, choice);
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"id", json::Value(*id)}, {"name", json::Value(name)}});
}

// ---- duplicate, delete, rename -----------------------------------------------------------

Result duplicate(Session& s, const json::Value& params, StyleKind kind) {
  const std::string cmd = command_id(kind, "duplicate");
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  TextStyles sheets = sheets_of(s);
  // The Basic Paragraph may be duplicated, since copying doesn't change it. The character None has
  // no definition to copy, so 0 is refused for that kind.
  auto source = lookup_id(cmd, sheets, commands::read_keys<StyleKeys>(params), kind, kind == StyleKind::Paragraph);
  if (!source) return std::unexpected(std::move(source.error()));
  auto id = next_id(sheets, kind);
  if (!id) return std::unexpected(std::move(id.error()));
  std::string name;
  if (kind == StyleKind::Character) {
    auto at = std::find_if(sheets.character.begin(), sheets.character.end(),
                           [&](const CharacterStyleDef& d) { return d.id == *source; });
    // The copy is taken before the insertion, which may move the vector's elements and invalidate
    // the iterator. The iterator itself can be dereferenced because lookup_id has found the id.
    CharacterStyleDef copy = *at;
    copy.id = *id;
    copy.name += " copy";
    name = copy.name;
    sheets.character.insert(at + 1, std::move(copy));
  } else {
    ParagraphStyleDef copy = *sheets.find_paragraph(*source);
    copy.id = *id;
    copy.name += " copy";
    name = copy.name;
    // The copy goes right after its source: duplicating 2 in [1, 2, 3] gives [1, 2, 4, 3]. The
    // Basic Paragraph is kept outside the list, so its copy goes to the front.
    auto at = *source == 0 ? sheets.paragraph.begin()
                           : std::find_if(sheets.paragraph.begin(), sheets.paragraph.end(),
                                          [&](const ParagraphStyleDef& d) { return d.id == *source; }) + 1;
    sheets.paragraph.insert(at, std::move(copy));
  }
  auto done = commit(s, "Duplicate Style", std::move(sheets), {}, StyleChoice{});
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"id", json::Value(*id)}, {"name", json::Value(name)}});
}

// Removes the sheet and the references to it but leaves the resolved formatting in the runs, so
// the text looks the same. It edits the document itself instead of calling commit, which would
// derive the runs again from the remaining sheets.
Result delete_style(Session& s, const json::Value& params, StyleKind kind) {
  const std::string cmd = command_id(kind, "delete");
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  auto id = lookup_id(cmd, sheets_of(s), commands::read_keys<StyleKeys>(params), kind, false);
  if (!id) return std::unexpected(std::move(id.error()));
  std::size_t count = 0;
  auto done = s.edit("Delete Style", [&](Document& d, std::optional<LayerId>&) -> std::expected<void, EngineError> {
    TextStyles& sheets = d.text_styles;
    if (kind == StyleKind::Character)
      std::erase_if(sheets.character, [&](const CharacterStyleDef& x) { return x.id == *id; });
    else
      std::erase_if(sheets.paragraph, [&](const ParagraphStyleDef& x) { return x.id == *id; });
    // The snapshot is taken after the sheet is erased, so refresh sees the new set of sheets. It
    // is a separate copy because the layers passed to refresh belong to the document being
    // changed.
    const Document context = d;
    // The ids are collected first, so the walk is over before layer_mut starts to give out layers
    // for changing.
    std::vector<LayerId> ids;
    for (const auto& entry : d.walk())
      if (entry.layer->content.get_if<TextLayer>()) ids.push_back(entry.layer->id);
    for (LayerId layer : ids) {
      // The content is known to be a text layer, because only ids of such layers were collected
      // above.
      TextLayer& t = *d.layer_mut(layer)->content.get_if<TextLayer>();
      bool had = false;
      // The formatting stays as it is: only the reference goes.
      if (kind == StyleKind::Character) {
        for (text::TextRun& r : t.runs)
          if (r.style.style_sheet == *id) r.style.style_sheet.reset(), had = true;
      } else {
        for (text::ParagraphRun& r : t.paragraphs)
          if (r.style.style_sheet == *id) r.style.style_sheet.reset(), had = true;
      }
      // Layers that never used the sheet are neither refreshed nor counted, so "layers" in the
      // answer is the number of layers that lost a reference.
      if (had) {
        type_cmds::refresh(context, t);
        ++count;
      }
    }
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // The saved default type styles drop the reference too: the id may be given to a new
  // sheet, which text made from the defaults must not bind to. Their formatting stays.
  type_cmds::DefaultTypeStyles& saved = type_cmds::default_type_styles_mut(s);
  // Runs only once the edit has succeeded. The id can really come back: deleting 3 from sheets 1,
  // 2 and 3 makes next_id give 3 to the next new sheet. In the saved pair, first is the character
  // style and second the paragraph style.
  if (saved.styles) {
    if (kind == StyleKind::Character && saved.styles->first.style_sheet == *id) saved.styles->first.style_sheet.reset();
    if (kind == StyleKind::Paragraph && saved.styles->second.style_sheet == *id)
      saved.styles->second.style_sheet.reset();
  }
  return json::Value(json::Object{{"deleted", json::Value(*id)}, {"layers", json::Value(count)}});
}

// A sheet name without white space at either end (Unicode White_Space, as layer names).
std::string trimmed(std::string_view text) { return std::string(utf8::trim_white_space(text)); }

// Id 0 is refused for both kinds, so the Basic Paragraph keeps its name. Names aren't checked
// against those of other sheets, so two sheets may share one; the id is what tells them apart.
Result rename(Session& s, const json::Value& params, StyleKind kind) {
  const std::string cmd = command_id(kind, "rename");
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  TextStyles sheets = sheets_of(s);
  const StyleKeys keys = commands::read_keys<StyleKeys>(params);
  auto id = lookup_id(cmd, sheets, keys, kind, false);
  if (!id) return std::unexpected(std::move(id.error()));
  const std::string* given = keys.name.found ? keys.name.found->if_string() : nullptr;
  // Trimming comes before the empty test, so a name of nothing but white space is refused in the
  // same way as a missing one.
  const std::string name = given ? trimmed(*given) : std::string();
  if (name.empty()) return std::unexpected(bad(cmd, "missing `name`"));
  if (kind == StyleKind::Character) {
    for (CharacterStyleDef& d : sheets.character)
      if (d.id == *id) {
        d.name = name;
        break;
      }
  } else {
    for (ParagraphStyleDef& d : sheets.paragraph)
      if (d.id == *id) {
        d.name = name;
        break;
      }
  }
  auto done = commit(s, "Rename Style", std::move(sheets), {}, StyleChoice{});
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"id", json::Value(*id)}, {"name", json::Value(name)}});
}

// ---- set ---------------------------------------------------------------------------------

std::expected<std::pair<TextStyles, std::uint32_t>, EngineError> prepare_options(TextStyles sheets,
                                                                                  const json::Value& params,
                                                                                  StyleKind kind) {
  // Works on its own copy of the sheets and touches neither a session nor a document. It returns
  // the edited sheets with the resolved id; set_options commits them, and preview_options applies
  // them to a copied document.
  const std::string cmd = command_id(kind, "set");
  const StyleKeys keys = commands::read_keys<StyleKeys>(params);
  auto id = lookup_id(cmd, sheets, keys, kind, kind == StyleKind::Paragraph);
  if (!id) return std::unexpected(std::move(id.error()));
  static const json::Value kNull;
  auto parsed = parse_attrs(cmd, keys.attrs.found ? *keys.attrs.found : kNull);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const auto& [char_attrs, para_attrs] = *parsed;
  const bool replace = is_true(keys.replace);
  std::vector<std::string> clear;
  // Entries that aren't strings are skipped. The names are compared with the stored keys exactly
  // as written; unlike attrs, they don't go through parse_attrs.
  if (const json::Array* list = keys.clear.found ? keys.clear.found->if_array() : nullptr)
    for (const json::Value& v : *list)
      if (const std::string* k = v.if_string()) clear.push_back(*k);
  std::optional<std::string> name;
  // A blank name counts as not given and leaves the old one in place, whereas rename treats it as
  // an error.
  if (const std::string* given = keys.name.found ? keys.name.found->if_string() : nullptr)
    if (std::string t = trimmed(*given); !t.empty()) name = std::move(t);
  // The order matters: replace empties the old set, the given values go in, and clear erases last.
  // A key named in both attrs and clear therefore ends up absent. With {a:1, b:2} stored and {a:5}
  // given, the result is {a:5, b:2}, or just {a:5} with replace.
  auto edit = [&](AttrObject& into, const AttrObject& given) {
    if (replace) into.clear();
    lay_into(into, given);
    for (const std::string& k : clear) into.erase(k);
  };
  if (kind == StyleKind::Character) {
    // Refused instead of dropped, so a caller learns that an attribute such as alignment can't go
    // into a character sheet.
    if (!para_attrs.empty()) return std::unexpected(bad(cmd, "character styles have no paragraph attributes"));
    for (CharacterStyleDef& d : sheets.character)
      if (d.id == *id) {
        edit(d.attrs, char_attrs);
        if (name) d.name = *name;
        break;
      }
  } else {
    // Starts at the Basic Paragraph and moves to a listed sheet for any other id. Since lookup_id
    // has confirmed that the id exists, a nonzero id can't end up editing the basic sheet.
    ParagraphStyleDef* sheet = &sheets.basic;
    if (*id != 0)
      for (ParagraphStyleDef& d : sheets.paragraph)
        if (d.id == *id) {
          sheet = &d;
          break;
        }
    // Both attribute sets of a paragraph sheet go through the same edit. With replace, giving only
    // character attributes therefore empties the paragraph attributes too, and a name in clear is
    // erased from whichever set holds it.
    edit(sheet->char_attrs, char_attrs);
    edit(sheet->para_attrs, para_attrs);
    // A name given for the Basic Paragraph is ignored without an error, and the rest of the
    // request still takes effect.
    if (name && *id != 0) sheet->name = *name;
  }
  return std::pair{std::move(sheets), *id};
}

// Declared ahead of its definition because set_options answers with the list.
Result list(Session& s, const json::Value& params, StyleKind kind);

Result set_options(Session& s, const json::Value& params, StyleKind kind) {
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  auto prepared = prepare_options(sheets_of(s), params, kind);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // No text is targeted, yet text using the sheet still changes, because commit derives the runs
  // again from the new sheets. The count is the number of layers whose runs changed.
  auto count = commit(s, "Style Options", std::move(prepared->first), {}, StyleChoice{});
  if (!count) return std::unexpected(std::move(count.error()));
  // Listed after the commit so that the answer shows the new definitions. The empty parameters
  // make "current" describe the selected type layers.
  auto listed = list(s, json::Value(json::Object{}), kind);
  if (!listed) return listed;
  (*listed->if_object())["layers"] = json::Value(*count);
  (*listed->if_object())["id"] = json::Value(prepared->second);
  return listed;
}

// ---- list --------------------------------------------------------------------------------

json::Value para_json(const ParagraphStyleDef& sheet, const TextStyles& sheets) {
  // Gives the sheet's own attributes next to the full formatting they resolve to. The character
  // part is resolved without a character sheet, so it shows what the paragraph sheet alone
  // produces.
  return json::Value(json::Object{
      {"id", json::Value(sheet.id)},
      {"name", json::Value(sheet.name)},
      {"paragraphAttrs", json::Value(sheet.para_attrs)},
      {"characterAttrs", json::Value(sheet.char_attrs)},
      {"resolved", json::Value(json::Object{
                       {"paragraph", record::to_value(sheets.resolve_para(sheet.id))},
                       {"character", record::to_value(sheets.resolve_char(sheet.id, std::nullopt, kDefaultFamily))},
                   })},
  });
}

Result list(Session& s, const json::Value& params, StyleKind kind) {
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  const TextStyles& sheets = sheets_of(s);
  json::Array styles;
  if (kind == StyleKind::Character) {
    // None isn't a stored sheet, so its row is made up here with the id 0 that apply accepts. It
    // has no "resolved" member, and readers of the list must allow for that.
    styles.push_back(json::Value(
        json::Object{{"id", json::Value(0)}, {"name", json::Value("None")}, {"attrs", json::Value(json::Object{})}}));
    for (const CharacterStyleDef& d : sheets.character)
      styles.push_back(json::Value(json::Object{
          {"id", json::Value(d.id)},
          {"name", json::Value(d.name)},
          {"attrs", json::Value(d.attrs)},
          {"resolved", record::to_value(sheets.resolve_char(std::nullopt, d.id, kDefaultFamily))},
      }));
  } else {
    // The basic sheet is held apart from the list and is put first, so that it shows up as a row
    // like the others.
    styles.push_back(para_json(sheets.basic, sheets));
    for (const ParagraphStyleDef& d : sheets.paragraph) styles.push_back(para_json(d, sheets));
  }
  return json::Value(
      json::Object{{"styles", json::Value(std::move(styles))}, {"current", no_current(current(s, params))}});
}

// ---- apply, redefine, clearOverride ------------------------------------------------------

Result apply(Session& s, const json::Value& params, StyleKind kind) {
  const std::string cmd = command_id(kind, "apply");
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  const StyleKeys keys = commands::read_keys<StyleKeys>(params);
  std::uint32_t id = 0;
  if (keys.id.value != nullptr) {
    auto named = lookup_id(cmd, sheets_of(s), keys, kind, true);
    if (!named) return std::unexpected(std::move(named.error()));
    id = *named;
  }
  // Nothing has been changed yet, so both an unknown sheet and an empty set of targets are refused
  // without adding an undo step.
  auto targets = target_ranges(s, params);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const bool clear = is_true(keys.clear_overrides);
  const SheetChoice sheet = id == 0 ? SheetChoice::none() : SheetChoice::sheet(id);
  // A character sheet leaves the paragraph reference alone, and the other way round. Clearing is
  // wider for paragraphs: applying a paragraph sheet with clearOverrides drops the character
  // overrides in the range as well as the paragraph ones.
  const StyleChoice choice = kind == StyleKind::Character ? StyleChoice{sheet, SheetChoice::keep(), clear, false}
                                                          : StyleChoice{SheetChoice::keep(), sheet, clear, clear};
  // The sheets are passed on unchanged; only the references and overrides of the targeted text
  // differ.
  auto count = commit(s, kind == StyleKind::Character ? "Apply Character Style" : "Apply Paragraph Style",
                      sheets_of(s), *targets, choice);
  if (!count) return std::unexpected(std::move(count.error()));
  return json::Value(json::Object{
      {"id", json::Value(id)}, {"layers", json::Value(*count)}, {"current", no_current(current(s, params))}});
}

Result clear_override(Session& s, const json::Value& params, StyleKind kind) {
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  auto targets = target_ranges(s, params);
  if (!targets) return std::unexpected(std::move(targets.error()));
  // Both references stay, so the text falls back to what its sheets say. The character command
  // drops character overrides only; the paragraph command drops both sorts.
  const StyleChoice choice{SheetChoice::keep(), SheetChoice::keep(), true, kind == StyleKind::Paragraph};
  auto count = commit(s, "Clear Override", sheets_of(s), *targets, choice);
  if (!count) return std::unexpected(std::move(count.error()));
  return json::Value(json::Object{{"layers", json::Value(*count)}, {"current", no_current(current(s, params))}});
}

Result redefine(Session& s, const json::Value& params, StyleKind kind) {
  const std::string cmd = command_id(kind, "redefine");
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  TextStyles sheets = sheets_of(s);
  const StyleKeys keys = commands::read_keys<StyleKeys>(params);
  const std::optional<Sample> taken = sample(s, params);
  if (!taken) return std::unexpected(bad(cmd, "select type to redefine the style from"));
  std::uint32_t id = 0;
  // An explicit id wins and is checked here. Otherwise the sheet of the sampled text is used: a
  // paragraph without a reference means the Basic Paragraph, but text without a character sheet
  // leaves nothing to redefine and is refused.
  if (keys.id.found) {
    auto named = lookup_id(cmd, sheets, keys, kind, kind == StyleKind::Paragraph);
    if (!named) return std::unexpected(std::move(named.error()));
    id = *named;
  } else if (kind == StyleKind::Paragraph) {
    id = taken->paragraph.style_sheet.value_or(0);
  } else if (taken->character.style_sheet) {
    id = *taken->character.style_sheet;
  } else {
    return std::unexpected(bad(cmd, "the selected text has no character style"));
  }
  StyleChoice choice;
  if (kind == StyleKind::Paragraph) {
    const std::optional<std::uint32_t> para = id == 0 ? std::nullopt : std::optional<std::uint32_t>(id);
    // Collects only what differs from the sheet being redefined. Attributes that already agree
    // with it aren't written into it again.
    AttrObject chars = sheets.char_overrides(taken->character, para, kDefaultFamily);
    // Keys that the text's character sheet defines are removed whatever their value, so formatting
    // that belongs to that sheet isn't taken into the paragraph sheet.
    if (taken->character.style_sheet)
      if (const CharacterStyleDef* own = sheets.find_character(*taken->character.style_sheet))
        for (const auto& member : own->attrs) chars.erase(member.first);
    const AttrObject paras = text_styles::diff_attrs(taken->paragraph, sheets.resolve_para(para));
    ParagraphStyleDef* sheet = nullptr;
    if (id == 0)
      sheet = &sheets.basic;
    else
      for (ParagraphStyleDef& d : sheets.paragraph)
        if (d.id == id && sheet == nullptr) sheet = &d;
    // An id from the text's own reference hasn't been through lookup_id, so it may name a sheet
    // that isn't in the list. This test covers that case before the pointer is used.
    if (sheet == nullptr) return std::unexpected(bad(cmd, "no such style"));
    lay_into(sheet->char_attrs, chars);
    lay_into(sheet->para_attrs, paras);
    choice.paragraph = id == 0 ? SheetChoice::none() : SheetChoice::sheet(id);
  } else {
    // The sampled style is treated as if it already used the sheet being redefined, which may not
    // be its own. The differences are then measured against that sheet: with 24 points in the
    // sheet and 36 in the text, 36 is written into it.
    text::CharStyle as_sheet = taken->character;
    as_sheet.style_sheet = id;
    const AttrObject chars = sheets.char_overrides(as_sheet, taken->paragraph.style_sheet, kDefaultFamily);
    CharacterStyleDef* sheet = nullptr;
    for (CharacterStyleDef& d : sheets.character)
      if (d.id == id && sheet == nullptr) sheet = &d;
    if (sheet == nullptr) return std::unexpected(bad(cmd, "no such style"));
    // The differences are laid over the sheet, so attributes on which the text and the sheet agree
    // stay defined there.
    lay_into(sheet->attrs, chars);
    choice.character = SheetChoice::sheet(id);
  }
  // The sheet is assigned only to the character run the sample came from, even when the request
  // addressed more text. Other text using the sheet is updated by commit because the definition
  // changed.
  const std::vector<StyleTarget> target{{taken->layer, std::pair{taken->start, taken->end}}};
  auto count = commit(s, kind == StyleKind::Character ? "Redefine Character Style" : "Redefine Paragraph Style",
                      std::move(sheets), target, choice);
  if (!count) return std::unexpected(std::move(count.error()));
  return json::Value(json::Object{
      {"id", json::Value(id)}, {"layers", json::Value(*count)}, {"current", no_current(current(s, params))}});
}

// ---- rows --------------------------------------------------------------------------------

template <Result (*Fn)(Session&, const json::Value&, StyleKind), StyleKind K>
Result run(Session& s, const json::Value& params) {
  // Fixing the handler and the kind at compile time gives a plain function with the two parameters
  // a command takes, so the rows can store its address.
  return Fn(s, params, K);
}

// One verb with its variants for both kinds; specs turns each row into two commands. A verb counts
// as recordable unless its row says otherwise, as "list" does because it only reads.
struct Row {
  std::string_view verb;
  std::string_view character_label, paragraph_label;
  std::string_view summary;
  EnableFn enabled;
  RunFn character, paragraph;
  bool recordable = true;
};

constexpr auto kChar = StyleKind::Character;
constexpr auto kPara = StyleKind::Paragraph;

}  // namespace

// Shows what the set command would give without changing the caller's document or adding an undo
// step. It goes through the same prepare_options, so bad parameters are refused with the same
// messages.
std::expected<Document, EngineError> preview_options(const Document& doc, const json::Value& params, StyleKind kind) {
  auto prepared = prepare_options(doc.text_styles, params, kind);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  Document copy = doc;
  // With no targets and a neutral choice, the text changes only through the edited definitions, as
  // it does when set_options commits.
  apply_styles(copy, prepared->first, {}, StyleChoice{});
  return copy;
}

std::vector<CommandSpec> specs() {
  const Row rows[] = {
      {"new", "New Character Style", "New Paragraph Style", kNewSummary, color_cmds::has_doc, &run<new_style, kChar>,
       &run<new_style, kPara>},
      {"duplicate", "Duplicate Style", "Duplicate Style", kDuplicateSummary, color_cmds::has_doc,
       &run<duplicate, kChar>, &run<duplicate, kPara>},
      {"delete", "Delete Style", "Delete Style", kDeleteSummary, color_cmds::has_doc, &run<delete_style, kChar>,
       &run<delete_style, kPara>},
      {"rename", "Rename Style", "Rename Style", kRenameSummary, color_cmds::has_doc, &run<rename, kChar>,
       &run<rename, kPara>},
      {"set", "Character Style Options", "Paragraph Style Options", kSetSummary, color_cmds::has_doc,
       &run<set_options, kChar>, &run<set_options, kPara>},
      {"apply", "Apply Character Style", "Apply Paragraph Style", kApplySummary, has_target, &run<apply, kChar>,
       &run<apply, kPara>},
      {"redefine", "Redefine Character Style", "Redefine Paragraph Style", kRedefineSummary, has_target,
       &run<redefine, kChar>, &run<redefine, kPara>},
      {"clearOverride", "Clear Override", "Clear Override", kClearOverrideSummary, has_target,
       &run<clear_override, kChar>, &run<clear_override, kPara>},
      {"list", "List Character Styles", "List Paragraph Styles", kListSummary, color_cmds::has_doc, &run<list, kChar>,
       &run<list, kPara>, false},
  };
  // The ids live as long as the registry: the rows keep views of them.
  static const std::vector<std::string> ids = [&] {
    // Kinds form the outer loop and rows the inner one, exactly as in the loop below that reads
    // the ids back by position. With nine rows, positions 0 to 8 are the character commands and 9
    // is "type.paragraphStyle.new"; changing one loop alone would give commands the wrong ids.
    std::vector<std::string> out;
    for (StyleKind kind : {kChar, kPara})
      for (const Row& r : rows) out.push_back(command_id(kind, r.verb));
    return out;
  }();
  std::vector<CommandSpec> out;
  std::size_t at = 0;
  for (StyleKind kind : {kChar, kPara})
    for (const Row& r : rows) {
      // The label, the handler and the id must all come from the same kind, while the enable test,
      // the summary and the recordable flag are shared by both.
      CommandSpec spec;
      spec.id = ids[at++];
      spec.label = kind == kChar ? r.character_label : r.paragraph_label;
      spec.enabled = r.enabled;
      spec.run = kind == kChar ? r.character : r.paragraph;
      spec.recordable = r.recordable;
      // The summaries are the commands' own texts: the record only names their keys.
      out.push_back(commands::with_summary(commands::with_schema<StyleKeys>(spec), r.summary));
    }
  return out;
}

}  // namespace brevanto::type_styles_cmds
