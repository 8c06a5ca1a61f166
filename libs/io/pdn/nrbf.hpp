// A reader of the .NET Remoting Binary Format subset that the .pdn documents use: one
// serialised stream read from a byte cursor into a Graph (every object, array and string
// of the stream in one table keyed by object id, plus the root), with typed queries.
//
// The bytes are untrusted. Every count read is bounded (0 to 1,000,000), the stream shares
// one budget of 1,000,000 units (records, members, array elements) and one of 64 MiB of
// string bytes, records nest at most 64 deep (the recursion of objects and arrays is
// bounded by that limit), array ranks lie in 1..32, and nothing is allocated by a size
// read from the stream before that size is checked. The reader only reads: method-call
// records are refused; floating-point values and byte arrays are skipped (read as null).
// Every failure is IoError's Pdn kind with a fixed message; a fired cancel check is its
// Cancelled kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "io/records.hpp"

namespace brevanto::io::pdn {

// The Pdn kind of IoError with the given message.
IoError invalid(std::string message);

namespace nrbf {

// A cursor over borrowed bytes. Every operation fails with "truncated document" when the
// bytes run out and leaves the position unchanged on failure.
struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;

  std::expected<std::uint8_t, IoError> byte();
  std::expected<std::span<const std::uint8_t>, IoError> take(std::uint64_t n);
  std::expected<std::int32_t, IoError> le_i32();
  std::expected<std::uint32_t, IoError> be_u32();
  // le_i32, then "negative count" below 0, "serialized array or class is too large" above
  // 1,000,000.
  std::expected<std::int32_t, IoError> count();
  std::size_t remaining() const { return bytes.size() - pos; }
};

struct Class {
  std::string name;
  std::vector<std::string> member_names;
  // Per member: its primitive type code when it is stored inline, none when its value is
  // a record.
  std::vector<std::optional<std::uint8_t>> member_types;
};

struct Value;
struct Reference {
  std::int32_t id = 0;
};
struct Array {
  std::vector<Value> items;
};
struct Object {
  std::vector<Value> members;  // in the class's member order
  std::shared_ptr<const Class> cls;
};

// One deserialised value. Containers in the table hold references to the objects, arrays
// and strings inside them, never the values themselves, so values nest one level only.
struct Value {
  std::variant<std::monostate, bool, std::int64_t, std::string, Reference, Array, Object> v;

  bool is_null() const { return std::holds_alternative<std::monostate>(v); }
  const Reference* reference() const { return std::get_if<Reference>(&v); }
};

struct Graph {
  std::vector<std::int32_t> ids;  // in the order their records began
  Value root;                     // a Reference to the stream's root id
  std::map<std::int32_t, Value> objects;

  // The value itself, or the table value a reference leads to ("missing object
  // reference").
  std::expected<const Value*, IoError> resolve(const Value& v) const;
  std::expected<std::string_view, IoError> class_name(const Value& v) const;
  // The stored (unresolved) value of the object's first member of that exact name.
  std::expected<const Value*, IoError> optional_field(const Value& v, std::string_view name) const;
  // The same, "missing field {name}" when there is none.
  std::expected<const Value*, IoError> field(const Value& v, std::string_view name) const;
  std::expected<const std::vector<Value>*, IoError> array(const Value& v) const;
  std::expected<std::string_view, IoError> string(const Value& v) const;
  std::expected<bool, IoError> boolean(const Value& v) const;
  std::expected<std::int64_t, IoError> integer(const Value& v) const;
  // Every (id, object) whose table value is an object of exactly that class, in ids order.
  std::vector<std::pair<std::int32_t, const Value*>> objects_of_class(std::string_view name) const;
};

// Reads one stream from the reader's position and leaves it just after MessageEnd.
std::expected<Graph, IoError> parse(Reader& reader, const std::function<bool()>& cancelled);

// Fuzz entry point: parses arbitrary bytes and reports whether a graph came back, having
// run the queries over every value of it. Never crashes, whatever the bytes.
bool fuzz_parse(std::span<const std::uint8_t> bytes);

}  // namespace nrbf
}  // namespace brevanto::io::pdn
