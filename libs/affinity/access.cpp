// The typed field lookups every reader of the model uses.
#include <cmath>

#include "affinity/stream.hpp"

namespace brevanto::affinity {

// Takes the tag from its high byte down, so 0x41424344 gives "ABCD".
std::string tag_text(Tag t) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((t >> (24 - 8 * i)) & 0xFF);
  return s;
}

// A linear scan in stored order: the first of duplicate tags wins. The pointer refers into the
// stream's own fields, so it must not outlive them.
const Value* Stream::field(std::size_t index, Tag t) const {
  if (index >= objects.size()) return nullptr;
  for (const Field& f : objects[index].fields)
    if (f.tag == t) return &f.value;
  return nullptr;
}

std::optional<double> Stream::f64(std::size_t index, std::string_view t) const {
  const Value* v = get(index, t);
  const auto* f = v ? v->get<value::Float>() : nullptr;
  // NaN and infinity count as absent, so callers get finite numbers only. A field held as an
  // integer is absent here too; nothing is converted.
  if (!f || !std::isfinite(f->v)) return std::nullopt;
  return f->v;
}

std::optional<std::size_t> Stream::obj(std::size_t index, std::string_view t) const {
  const Value* v = get(index, t);
  const auto* r = v ? v->get<value::Ref>() : nullptr;
  // A reference can be present but empty, which reads the same as a missing field.
  if (!r || !r->v) return std::nullopt;
  return *r->v;
}

std::optional<bool> Stream::bool_(std::size_t index, std::string_view t) const {
  const Value* v = get(index, t);
  const auto* b = v ? v->get<value::Bool>() : nullptr;
  if (!b) return std::nullopt;
  return b->v;
}

std::vector<std::size_t> Stream::objs(std::size_t index, std::string_view t) const {
  std::vector<std::size_t> out;
  const Value* v = get(index, t);
  const auto* a = v ? v->get<value::Array>() : nullptr;
  if (!a) return out;
  // Empty references and other element kinds are skipped, so result positions may differ from
  // array positions.
  for (const Value& e : a->v)
    if (const auto* r = e.get<value::Ref>(); r && r->v) out.push_back(*r->v);
  return out;
}

std::optional<std::int64_t> Stream::integer(std::size_t index, std::string_view t) const {
  const Value* v = get(index, t);
  if (!v) return std::nullopt;
  if (const auto* i = v->get<value::Int>()) return i->v;
  // Values from 2^63 up do not fit the signed result and are reported absent rather than wrapped
  // negative.
  if (const auto* u = v->get<value::UInt>(); u && u->v < (std::uint64_t{1} << 63)) return static_cast<std::int64_t>(u->v);
  return std::nullopt;
}

}  // namespace brevanto::affinity
