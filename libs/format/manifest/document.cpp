#include "format/manifest/document.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "base/fields.hpp"
#include "base/json.hpp"
#include "base/sink.hpp"
#include "color/color_records.hpp"
#include "doc/model/document_fields.hpp"
#include "format/finite.hpp"
#include "format/manifest/finite_read.hpp"
#include "geom/geom_records.hpp"

namespace brevanto {

void write(Sink& s, const GlobalLight& light) { record::write_fields(s, light); }

record::Status read(const json::Value& v, GlobalLight& out, const record::ReadOptions&) {
  auto r = record::read_fields<GlobalLight>(v, "GlobalLight", {});
  if (!r) return std::unexpected(std::move(r.error()));
  out = *r;
  return {};
}

}  // namespace brevanto

namespace brevanto::manifest {

// ---- Manifest -------------------------------------------------------------------------

template <class Self, class V>
void Manifest::fields(Self& self, V& v) {
  v("format_version", self.format_version);
  v("generator", self.generator);
  v("document", self.document);
  v.opt("thumbnail", self.thumbnail);
  v.opt("composite", self.composite);
}

void Manifest::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Manifest> Manifest::deserialize(const json::Value& v,
                                               const record::ReadOptions& o) {
  return record::read_fields<Manifest>(v, "Manifest", o);
}

// ---- The text -------------------------------------------------------------------------

std::expected<void, FormatError> check_text_nesting(std::string_view text) {
  std::uint32_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;  // the escaped byte never ends the string
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxTextNesting)
          return std::unexpected(FormatError::LimitExceeded(
              "manifest JSON nested deeper than " + std::to_string(kMaxTextNesting) +
              " levels"));
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return {};
}

namespace {

// The deepest nesting of arrays and objects a record writes, counted without writing any
// text: the indented text of a deep tree grows with the square of its depth, so the limit
// is checked before it is built. It counts what the text pass counts (every container
// opened), since strings hold no brackets of the record's own.
class DepthSink final : public Sink {
 public:
  void begin_object() override { open(); }
  void key(std::string_view) override {}
  void end_object() override { close(); }
  void begin_array() override { open(); }
  void end_array() override { close(); }
  void null() override {}
  void boolean(bool) override {}
  void u64(std::uint64_t) override {}
  void i64(std::int64_t) override {}
  void f64(double) override {}
  void f32(float) override {}
  void string(std::string_view) override {}
  std::uint32_t deepest() const { return deepest_; }

 private:
  void open() { deepest_ = std::max(deepest_, ++depth_); }
  void close() {
    if (depth_ > 0) --depth_;
  }
  std::uint32_t depth_ = 0;
  std::uint32_t deepest_ = 0;
};

}  // namespace

std::expected<std::string, FormatError> write_manifest(const Manifest& m) {
  if (auto c = finite::check(m); !c) return std::unexpected(finite::to_format_error(c.error()));
  DepthSink depth;
  record::write(depth, m);
  if (depth.deepest() > kMaxTextNesting)
    return std::unexpected(FormatError::LimitExceeded("manifest JSON nested deeper than " +
                                                      std::to_string(kMaxTextNesting) + " levels"));
  TextSink sink(/*pretty=*/true);
  record::write(sink, m);
  std::string text = sink.take();
  if (auto st = check_text_nesting(text); !st) return std::unexpected(std::move(st.error()));
  return text;
}

namespace {

// The version check on the parsed tree, before any record is read.
std::expected<void, FormatError> check_format_version(const json::Value& root) {
  const json::Value* v = root.find("format_version");  // nullptr unless root is an object
  const json::Number* n = v ? v->if_number() : nullptr;
  // A plain non-negative integer; 1.0, "1", -1 and a missing member all fail alike.
  if (!n || n->kind() != json::Number::Kind::PosInt)
    return std::unexpected(FormatError::Corrupt("manifest has no format_version"));
  const std::uint64_t found = *n->as_u64();
  if (found > UINT32_MAX)
    return std::unexpected(FormatError::Corrupt("format_version out of range"));
  if (found == 0) return std::unexpected(FormatError::Corrupt("format_version 0 is invalid"));
  if (found != kFormatVersion)
    return std::unexpected(
        FormatError::NewerVersion(static_cast<std::uint32_t>(found), kFormatVersion));
  return {};
}

// The children array of a layer element, when it has one.
json::Value* children_array(json::Value& element) {
  json::Object* layer = element.if_object();
  if (!layer) return nullptr;
  const auto content = layer->find("content");
  if (content == layer->end()) return nullptr;
  json::Object* body = content->second.if_object();
  if (!body) return nullptr;
  const auto children = body->find("children");
  if (children == body->end() || !children->second.is_array()) return nullptr;
  return &children->second;
}

// Whether the layer array holds more than `room` layer elements, its groups' children
// counted too; `room` is lowered by each element counted. Stops at the first element past
// the bound, so the walk is bounded by it, not by the array.
bool more_layers_than(json::Value& array, std::size_t& room) {
  json::Array* elements = array.if_array();
  if (!elements) return false;
  for (json::Value& element : *elements) {
    if (room == 0) return true;
    --room;
    if (json::Value* nested = children_array(element); nested && more_layers_than(*nested, room))
      return true;
  }
  return false;
}

}  // namespace

std::expected<std::vector<LayerM>, FormatError> read_layer_array(json::Value& array) {
  json::Array* elements = array.if_array();
  std::vector<LayerM> out;
  if (!elements) return out;
  out.reserve(elements->size());
  for (json::Value& element : *elements) {
    std::vector<LayerM> children;
    if (json::Value* nested = children_array(element)) {
      json::Value taken = std::exchange(*nested, json::Value(json::Array{}));
      auto read = read_layer_array(taken);
      if (!read) return std::unexpected(std::move(read.error()));
      children = std::move(*read);
    }
    auto layer = record::read_value<LayerM>(element);
    element = json::Value();  // released as soon as its record is built
    if (!layer) return std::unexpected(FormatError::Json(std::move(layer.error())));
    if (auto* group = std::get_if<ContentM::Group>(&content_of(*layer).value))
      children_of(*group) = std::move(children);
    out.push_back(std::move(*layer));
  }
  elements->clear();
  return out;
}

std::expected<Manifest, FormatError> read_manifest(std::string_view text) {
  if (auto st = check_text_nesting(text); !st) return std::unexpected(std::move(st.error()));
  json::ParseOptions po;
  po.max_depth = kMaxTextNesting;  // the pass above already bounds the nesting
  po.duplicate_keys = json::DuplicateKeys::LastWins;
  auto root = json::parse(text, po);
  if (!root) return std::unexpected(FormatError::Json(std::move(root.error())));
  if (auto st = check_format_version(*root); !st) return std::unexpected(std::move(st.error()));

  // The layer tree is read apart from the rest: its array is taken out of the document
  // record, which then reads with an empty one in its place.
  std::vector<LayerM> layers;
  json::Object& top = *root->if_object();  // the version check found an object
  const auto document = top.find("document");
  if (json::Object* doc = document != top.end() ? document->second.if_object() : nullptr) {
    const auto at = doc->find("layers");
    if (at != doc->end() && at->second.is_array()) {
      json::Value taken = std::exchange(at->second, json::Value(json::Array{}));
      if (std::size_t room = kMaxLayers; more_layers_than(taken, room))
        return std::unexpected(FormatError::LimitExceeded(
            "the manifest holds more than " + std::to_string(kMaxLayers) + " layers"));
      auto read = read_layer_array(taken);
      if (!read) return std::unexpected(std::move(read.error()));
      layers = std::move(*read);
    }
  }

  auto m = record::read_value<Manifest>(*root);
  if (!m) return std::unexpected(FormatError::Json(std::move(m.error())));
  stored_name<std::vector<LayerM>>(m->document.names, "layers") = std::move(layers);
  return std::move(*m);
}

}  // namespace brevanto::manifest
