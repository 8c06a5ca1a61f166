// The brush-preset store's file names and the field lists of its JSON records.
#include "engine/preset_store/files.hpp"

#include <algorithm>

#include "base/fields.hpp"
#include "base/sink.hpp"
#include "format/hash/blake3.hpp"
#include "paint/presets/builtin.hpp"

namespace brevanto::preset_store {
namespace {

// Written out instead of using std::isalnum, whose answer depends on the locale; file names must
// come out the same everywhere.
bool ascii_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Shared reader of the store's JSON files: parse, then fill a default-constructed T. A parse error
// is returned as it is, while a record error first goes through locate_in_text, which is given the
// same text and parse options so that it works on the document as it was parsed. `text` only views
// `bytes`, which must stay alive during the call.
template <class T>
record::Result<T> read_json(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  json::ParseOptions po;
  // Refusing repeated keys avoids silently choosing one of two values, such as two tips under one
  // hash.
  po.duplicate_keys = json::DuplicateKeys::Refuse;
  auto v = json::parse(text, po);
  if (!v) return std::unexpected(std::move(v.error()));
  T out{};
  if (auto st = record::read(*v, out); !st)
    return std::unexpected(record::locate_in_text(std::move(st.error()), text, *v, po));
  return out;
}

}  // namespace

// The prefix is removed once and "/" is not an allowed character, so "tips/a.qvtip" passes while
// "tips/tips/a" and "sub/a" fail. Refusing a leading dot rules out "." and ".." in both places,
// which keeps a name below the root. The 128-byte limit does not count the prefix.
bool valid_name(std::string_view name) {
  if (name.starts_with("tips/")) name.remove_prefix(5);
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (!(ascii_alnum(c) || c == ' ' || c == '-' || c == '.' || c == '_')) return false;
  }
  return true;
}

// Builds a readable stem and adds part of a hash of the full display name. The result passes
// valid_name: the stem is ASCII without dots and has at most 48 bytes, followed by "-", 8 hex
// digits and the 10 bytes of ".qvbrushes", 67 in all.
std::string group_file_name(std::string_view display_name) {
  std::string stem;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < display_name.size() && chars < 48; ++chars) {
    const auto c = static_cast<unsigned char>(display_name[i]);
    // One character: an ASCII byte, or a lead byte with its continuation bytes (the names
    // come from JSON text and records, so they are valid UTF-8).
    std::size_t len = 1;
    if (c >= 0x80) {
      while (i + len < display_name.size() && (static_cast<unsigned char>(display_name[i + len]) & 0xc0) == 0x80)
        ++len;
    }
    // Each character outside the allowed set becomes one "_", however many bytes it takes: "Été"
    // gives "_t_" and "Dry/Ink" gives "Dry_Ink".
    stem += (len == 1 && (ascii_alnum(c) || c == ' ' || c == '-' || c == '_')) ? static_cast<char>(c) : '_';
    i += len;
  }
  const std::size_t first = stem.find_first_not_of(' ');
  // Trims spaces at both ends. A stem made of spaces alone has no first position and becomes
  // empty, as for an empty display name, and then takes the fallback below.
  stem = first == std::string::npos ? std::string() : stem.substr(first, stem.find_last_not_of(' ') - first + 1);
  if (stem.empty()) stem = "Ungrouped";
  // The hash covers the untouched display name, not the stem. "A/B" and "A:B" share the stem
  // "A_B", and long names may differ only after character 48; the digest is what tells their files
  // apart.
  const auto digest = blake3::hash(std::span(reinterpret_cast<const std::uint8_t*>(display_name.data()), display_name.size()));
  return stem + "-" + blake3::hex(digest).substr(0, 8) + ".qvbrushes";
}

// A name with a folder part is never a group file, even with the right ending.
bool is_group_file(std::string_view name) {
  return name.find('/') == std::string_view::npos && name.ends_with(".qvbrushes");
}

// The hash is inserted unchecked; DirBackend applies valid_name when the name is used.
std::string tip_file_name(std::string_view hash) { return "tips/" + std::string(hash) + ".qvtip"; }

const std::vector<std::string>& builtin_names() {
  // Built on the first call and kept for the life of the program. The language makes this
  // initialisation run once even when threads race, so the returned reference can be kept.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const brush::BrushPreset& p : paint::presets::builtin()) out.push_back(p.name);
    return out;
  }();
  return names;
}

// ---- Field lists ----------------------------------------------------------------------

template <class Self, class V>
void IndexFile::fields(Self& self, V& v) {
  // This one list serves both directions: serialize hands the record to write_fields and
  // deserialize goes through read_fields. The other records below follow the same pattern, so a
  // field added to a list is covered in both.
  v.opt("version", self.version);
  v.opt("groups", self.groups);
  v.opt("hiddenBuiltins", self.hidden_builtins);
  v.opt("order", self.order);
}
void IndexFile::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<IndexFile> IndexFile::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<IndexFile>(v, "IndexFile", o);
}

template <class Self, class V>
void TipRefs::fields(Self& self, V& v) {
  v.omit_empty("tip", self.tip);
  v.omit_empty("dualTip", self.dual_tip);
  v.omit_empty("texture", self.texture);
}
void TipRefs::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<TipRefs> TipRefs::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<TipRefs>(v, "TipRefs", o);
}

template <class Self, class V>
void TipInfo::fields(Self& self, V& v) {
  v("width", self.width);
  v("height", self.height);
  v("preview", self.preview);
}
void TipInfo::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<TipInfo> TipInfo::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<TipInfo>(v, "TipInfo", o);
}

// The keys are tip hashes, not fixed names, so this type has no field list and walks its entries
// by hand in both directions.
void TipMap::serialize(Sink& s) const {
  s.begin_object();
  for (const auto& [hash, info] : entries) {
    s.key(hash);
    info.serialize(s);
  }
  s.end_object();
}
record::Result<TipMap> TipMap::deserialize(const json::Value& v, const record::ReadOptions& o) {
  const json::Object* obj = v.if_object();
  if (obj == nullptr) return std::unexpected(record::invalid_type(v, "a map", o));
  TipMap out;
  for (const auto& [hash, info] : *obj) {
    auto r = TipInfo::deserialize(info, o);
    // The first bad entry fails the whole map; no partial result is returned.
    if (!r) return std::unexpected(std::move(r.error()));
    out.entries.emplace(hash, std::move(*r));
  }
  return out;
}

template <class Self, class V>
void StoredPreset::fields(Self& self, V& v) {
  v("name", self.name);
  v("brush", self.brush);
  v.opt("tips", self.tips);
  v.omit_empty("folder", self.folder);
}
void StoredPreset::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<StoredPreset> StoredPreset::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<StoredPreset>(v, "StoredPreset", o);
}

template <class Self, class V>
void GroupFile::fields(Self& self, V& v) {
  v("format", self.format);
  v("version", self.version);
  v("group", self.group);
  v("presets", self.presets);
  v.omit_empty("tips", self.tips);
}
void GroupFile::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<GroupFile> GroupFile::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<GroupFile>(v, "GroupFile", o);
}

template <class Self, class V>
void Action::fields(Self& self, V& v) {
  v("name", self.name);
  v.opt("steps", self.steps);
  v.omit_empty("disabled", self.disabled);
}
// `disabled` holds zero-based positions in `steps`. Their order does not matter, a repeated one
// has no further effect, and one past the last step matches nothing. Inserting or removing a step
// shifts the later positions, so `disabled` must be adjusted with it.
bool Action::is_disabled(std::uint64_t step) const {
  return std::find(disabled.begin(), disabled.end(), step) != disabled.end();
}
// Each result pairs a step's position in `steps` with a pointer to it, so the original numbering
// survives the filtering: three steps with `disabled` = {1} give positions 0 and 2. The pointers
// refer into this Action, so they must not outlive it or be used after `steps` changes.
std::vector<std::pair<std::uint64_t, const std::pair<std::string, json::Value>*>> Action::enabled_steps() const {
  std::vector<std::pair<std::uint64_t, const std::pair<std::string, json::Value>*>> out;
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (!is_disabled(i)) out.emplace_back(i, &steps[i]);
  return out;
}
void Action::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<Action> Action::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Action>(v, "Action", o);
}

template <class Self, class V>
void ActionsFile::fields(Self& self, V& v) {
  v("version", self.version);
  v("actions", self.actions);
}
void ActionsFile::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<ActionsFile> ActionsFile::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<ActionsFile>(v, "ActionsFile", o);
}

// ---- Whole files ----------------------------------------------------------------------

std::string write_group_file(const GroupFile& g) { return record::to_text(g, false); }
std::string write_index(const IndexFile& i) { return record::to_text(i, true); }
std::string write_actions(const ActionsFile& a) { return record::to_text(a, true); }

// The format and version members come back as read; this function compares them with nothing, so a
// caller that depends on them has to look at them.
record::Result<GroupFile> read_group_file(std::span<const std::uint8_t> bytes) {
  return read_json<GroupFile>(bytes);
}
record::Result<IndexFile> read_index(std::span<const std::uint8_t> bytes) { return read_json<IndexFile>(bytes); }
record::Result<ActionsFile> read_actions(std::span<const std::uint8_t> bytes) {
  return read_json<ActionsFile>(bytes);
}

}  // namespace brevanto::preset_store
