// The tagged object stream of a .af* document (doc.dat and the streams inside further
// stored files): a header and one root object whose fields hold numbers, texts, byte
// strings, lists and further objects, which may be defined once under an id and referred to
// elsewhere. parse() turns the bytes into a flat object list in which objects refer to each
// other by index. Every count, length, nesting depth and total is tested before memory is
// reserved; nested lists are read with an explicit stack, so deep input costs heap, not
// call stack.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "affinity/container.hpp"

namespace brevanto::affinity {

// A four-character code, most significant byte first: tag("UPPI").
using Tag = std::uint32_t;
constexpr Tag tag(std::string_view four) {
  return (static_cast<Tag>(static_cast<unsigned char>(four[0])) << 24) |
         (static_cast<Tag>(static_cast<unsigned char>(four[1])) << 16) |
         (static_cast<Tag>(static_cast<unsigned char>(four[2])) << 8) |
         static_cast<Tag>(static_cast<unsigned char>(four[3]));
}
std::string tag_text(Tag t);

struct Value;
namespace value {
struct Int { std::int64_t v = 0; };
struct UInt { std::uint64_t v = 0; };
struct Float { double v = 0; };
struct Bool { bool v = false; };
struct Enum { std::uint16_t variant = 0, sub = 0; };
struct Text { std::string v; };
struct Ints { std::vector<std::int64_t> v; };
struct Floats { std::vector<double> v; };
struct Bytes { std::vector<std::uint8_t> v; };
struct Blob { std::vector<std::uint8_t> v; };
struct PrefixedText { std::string v; };
struct Flags { std::uint64_t v = 0; };
struct Ref { std::optional<std::uint32_t> v; };
struct Array { std::vector<Value> v; };
}  // namespace value

struct Value : std::variant<value::Int, value::UInt, value::Float, value::Bool, value::Enum, value::Text, value::Ints,
                            value::Floats, value::Bytes, value::Blob, value::PrefixedText, value::Flags, value::Ref,
                            value::Array> {
  using variant::variant;
  template <class T>
  const T* get() const { return std::get_if<T>(this); }
};

struct Field {
  Tag tag = 0;
  Value value;
};

struct Object {
  std::vector<Tag> classes;
  std::vector<Field> fields;
  Tag class_ = 0;
  std::uint8_t origin = 0;  // 0 root, 1 defined by id, 2 inline with a class, 3 untagged inline
};

struct Stream {
  std::vector<Object> objects;
  std::size_t root = 0;

  // The first field of object `index` with the tag, or null.
  const Value* field(std::size_t index, Tag t) const;
  // Typed lookups: absent for an index outside the list, a missing field or another kind.
  std::optional<double> f64(std::size_t index, std::string_view t) const;  // finite Float only
  std::optional<std::size_t> obj(std::size_t index, std::string_view t) const;  // non-null Ref
  std::optional<bool> bool_(std::size_t index, std::string_view t) const;
  std::vector<std::size_t> objs(std::size_t index, std::string_view t) const;  // non-null Refs of an Array
  // An Int, or a UInt below 2^63.
  std::optional<std::int64_t> integer(std::size_t index, std::string_view t) const;
  const Value* get(std::size_t index, std::string_view t) const { return field(index, tag(t)); }
  Tag class_of(std::size_t index) const { return index < objects.size() ? objects[index].class_ : 0; }
  bool has(std::size_t index) const { return index < objects.size(); }
};

namespace stream {

constexpr std::size_t kMaxDepth = 384;
constexpr std::uint64_t kMaxValues = 16777216;
constexpr std::size_t kMaxObjects = 8000000;

Result<Stream> parse(std::span<const std::uint8_t> bytes);

}  // namespace stream
}  // namespace brevanto::affinity
