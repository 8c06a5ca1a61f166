/*
 * Reads a .NET binary serialization stream (NRBF) into a Graph, a table of values by object id,
 * and answers typed queries on it. parse checks the header, then hands each record type to
 * Parser::record, which recurses through classes and arrays while the shared Reader moves forward.
 * Objects, arrays and string records go into the table and are passed around as Reference values,
 * so a member may name an id defined later in the stream; Graph::resolve follows references once
 * parsing is done. Counts of records, members and string bytes run across the whole stream. Errors
 * travel back as IoError, and parse then returns the reader to where it started.
 */
#include "io/pdn/nrbf.hpp"

#include <cstring>

#include "base/utf8.hpp"

namespace brevanto::io::pdn {

IoError invalid(std::string message) { return IoError::text(IoError::Kind::Pdn, std::move(message)); }

namespace nrbf {

namespace {

// Bounds a single count field, whereas kMaxUnits bounds the sum over the stream: two arrays of
// 600,000 elements each pass the first and fail the second.
constexpr std::int64_t kMaxCount = 1'000'000;
constexpr std::uint64_t kMaxUnits = 1'000'000;
// 64 MiB, summed over the encoded lengths of all strings, including class, member and library
// names.
constexpr std::uint64_t kMaxStringBytes = 67'108'864;
// Nested records are read by recursion, so this also bounds the use of the call stack.
constexpr int kMaxDepth = 64;
constexpr int kMaxHops = 64;

std::unexpected<IoError> fail(std::string message) { return std::unexpected(invalid(std::move(message))); }

// Record types of the stream.
enum : std::uint8_t {
  kClassWithId = 1,
  kSystemClassWithMembers = 2,
  kClassWithMembers = 3,
  kSystemClassWithMembersAndTypes = 4,
  kClassWithMembersAndTypes = 5,
  kBinaryObjectString = 6,
  kBinaryArray = 7,
  kMemberPrimitiveTyped = 8,
  kMemberReference = 9,
  kObjectNull = 10,
  // Handled by parse between top-level records; inside an object or array it reaches record's
  // default case and fails.
  kMessageEnd = 11,
  kBinaryLibrary = 12,
  // The two null runs are understood only by array, which knows how many elements remain.
  kObjectNullMultiple256 = 13,
  kObjectNullMultiple = 14,
  kArraySinglePrimitive = 15,
  kArraySingleObject = 16,
  kArraySingleString = 17,
};

constexpr std::uint8_t kPrimitiveByte = 2;

// Starts at the last byte, the most significant: {0x34, 0x12} gives 0x12, then 0x1234. More than
// eight bytes would push the top ones out.
std::uint64_t le_bits(std::span<const std::uint8_t> b) {
  std::uint64_t v = 0;
  for (std::size_t i = b.size(); i-- > 0;) v = (v << 8) | b[i];
  return v;
}

// Holds the state of one pass over one stream. Class metadata, ids and totals build up from record
// to record, so a second stream needs a new Parser. The reader and the callback are held by
// reference and must outlive it.
class Parser {
 public:
  Parser(Reader& reader, const std::function<bool()>& cancelled) : r_(reader), cancelled_(cancelled) {}

  Graph graph;

  std::expected<Value, IoError> record(std::uint8_t type, int depth);

 private:
  using Result = std::expected<Value, IoError>;
  using ClassPtr = std::shared_ptr<const Class>;

  Reader& r_;
  const std::function<bool()>& cancelled_;
  // Class metadata under the id of the object that introduced it; kClassWithId records name that
  // id to reuse the layout.
  std::map<std::int32_t, ClassPtr> classes_;
  std::uint64_t units_ = 0;
  std::uint64_t string_bytes_ = 0;

  // An empty callback means that parsing can't be cancelled.
  bool stop() const { return cancelled_ && cancelled_(); }
  Result object(std::int32_t id, const ClassPtr& cls, int depth);
  Result class_record(std::uint8_t type, int depth);
  Result array(std::int32_t id, std::uint64_t count, std::optional<std::uint8_t> primitive, int depth);
  Result binary_array(int depth);
  std::expected<std::string, IoError> string();
  Result primitive(std::uint8_t code);
  std::expected<std::optional<std::uint8_t>, IoError> type_info(std::uint8_t binary_type);
  std::expected<void, IoError> reserve(std::int32_t id);
  std::expected<void, IoError> budget(std::uint64_t n);
};

// Charges n units before the caller reads or stores that many items, and leaves the total alone on
// failure. Defining an object with 3 members costs 1 for the record, 3 for the class and 3 for the
// object, 7 in all, plus what its nested records charge.
std::expected<void, IoError> Parser::budget(std::uint64_t n) {
  std::uint64_t total = 0;
  if (__builtin_add_overflow(units_, n, &total)) return fail("object count overflow");
  if (total > kMaxUnits) return fail("too many serialized objects or members");
  units_ = total;
  return {};
}

// Puts an empty value in the table before the contents are read, so a nested record that reuses
// the id of its enclosing object fails. `ids` keeps the order of these calls, which
// objects_of_class relies on.
std::expected<void, IoError> Parser::reserve(std::int32_t id) {
  if (id == 0 || graph.objects.contains(id)) return fail("duplicate or zero object id");
  graph.objects.emplace(id, Value{});
  graph.ids.push_back(id);
  return {};
}

std::expected<std::string, IoError> Parser::string() {
  // Seven bits per byte, least significant group first; a fifth byte carries the top 3.
  std::uint32_t length = 0;
  for (int k = 0;; ++k) {
    const auto b = r_.byte();
    if (!b) return std::unexpected(b.error());
    // Four bytes give 28 bits, so the fifth may be at most 7. That limit also rules out its
    // continuation bit, which ends the loop at five bytes. As an example, 0x80 0x01 gives 0 | 1 <<
    // 7 = 128.
    if (k == 4 && *b > 7) return fail("invalid string length");
    length |= static_cast<std::uint32_t>(*b & 0x7F) << (7 * k);
    if ((*b & 0x80) == 0) break;
  }
  // Checked before take, so a string over the limit is reported as too large even when the input
  // is also cut short.
  if (string_bytes_ + length > kMaxStringBytes) return fail("serialized strings are too large");
  string_bytes_ += length;
  const auto bytes = r_.take(length);
  if (!bytes) return std::unexpected(bytes.error());
  std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!utf8::is_well_formed(text)) return fail("invalid UTF-8 string");
  return text;
}

// An unknown code has to fail: its length isn't known, so the start of the next value couldn't be
// found.
std::expected<Value, IoError> Parser::primitive(std::uint8_t code) {
  // Fixed-size primitives: their byte count, whether they sign-extend, and whether they
  // are kept (floating-point values are skipped).
  const auto fixed = [&](std::size_t n, bool is_signed) -> Result {
    const auto b = r_.take(n);
    if (!b) return std::unexpected(b.error());
    std::uint64_t bits = le_bits(*b);
    // For a signed byte 0xFE the top bit is set, so bits 8 to 63 are filled and the result is -2.
    // Eight-byte values are complete already, and shifting by 64 would be undefined.
    if (is_signed && n < 8 && (bits >> (8 * n - 1)) != 0) bits |= ~std::uint64_t{0} << (8 * n);
    return Value{static_cast<std::int64_t>(bits)};
  };
  switch (code) {
    case 1: {
      const auto b = r_.byte();
      if (!b) return std::unexpected(b.error());
      if (*b > 1) return fail("invalid boolean");
      return Value{*b == 1};
    }
    case 2: return fixed(1, false);
    case 3: {
      const auto lead = r_.byte();
      if (!lead) return std::unexpected(lead.error());
      // The lead byte gives the UTF-8 length: 0xC3 means 2 bytes. Four-byte sequences are refused,
      // as a .NET char is one UTF-16 unit and can't hold them. The bytes that follow are checked
      // by is_well_formed.
      const std::size_t n = *lead < 0x80 ? 1 : *lead >= 0xC2 && *lead <= 0xDF ? 2 : *lead >= 0xE0 && *lead <= 0xEF ? 3 : 0;
      if (n == 0) return fail("invalid character");
      std::string c(1, static_cast<char>(*lead));
      if (n > 1) {
        const auto rest = r_.take(n - 1);
        if (!rest) return std::unexpected(rest.error());
        c.append(reinterpret_cast<const char*>(rest->data()), rest->size());
      }
      if (!utf8::is_well_formed(c)) return fail("invalid character");
      return Value{std::move(c)};
    }
    case 5:
    case 18: {
      auto s = string();
      if (!s) return std::unexpected(s.error());
      return Value{std::move(*s)};
    }
    case 6:
    case 11: {
      // The bytes are still consumed, or the next value would be read from the wrong place; the
      // result is an empty Value.
      const auto b = r_.take(code == 6 ? 8 : 4);
      if (!b) return std::unexpected(b.error());
      return Value{};
    }
    case 7: return fixed(2, true);
    case 8: return fixed(4, true);
    // Eight bytes keep their bit pattern, so an unsigned value above the int64 maximum comes out
    // negative.
    case 9: case 12: case 13: case 16: return fixed(8, false);
    case 10: return fixed(1, true);
    case 14: return fixed(2, false);
    case 15: return fixed(4, false);
    case 17: return Value{};
    default: return fail("unsupported primitive type " + std::to_string(code));
  }
}

// Reads the extra data that follows a binary type. A result holding a code means the values are
// stored inline as that primitive; nullopt means that each value is a record with its own type
// byte. Names and library ids are read only to get past them.
std::expected<std::optional<std::uint8_t>, IoError> Parser::type_info(std::uint8_t binary_type) {
  switch (binary_type) {
    case 0: {
      const auto code = r_.byte();
      if (!code) return std::unexpected(code.error());
      return std::optional<std::uint8_t>(*code);
    }
    case 1: case 2: case 5: case 6: return std::nullopt;
    case 3:
    case 4: {
      const auto name = string();
      if (!name) return std::unexpected(name.error());
      if (binary_type == 4) {
        const auto library = r_.le_i32();
        if (!library) return std::unexpected(library.error());
      }
      return std::nullopt;
    }
    case 7: {
      // The element type of a primitive array. The array itself arrives as a record that states
      // its type again, so the code isn't passed on.
      const auto code = r_.byte();
      if (!code) return std::unexpected(code.error());
      return std::nullopt;
    }
    default: return fail("unsupported binary type " + std::to_string(binary_type));
  }
}

// Reads one value per member, in the order of the class: inline for a member with a primitive
// code, otherwise as a nested record. The id is reserved first, so it precedes those of nested
// objects in graph.ids.
std::expected<Value, IoError> Parser::object(std::int32_t id, const ClassPtr& cls, int depth) {
  if (auto ok = reserve(id); !ok) return std::unexpected(ok.error());
  const std::size_t n = cls->member_names.size();
  if (auto ok = budget(n); !ok) return std::unexpected(ok.error());
  Object obj{{}, cls};
  for (std::size_t m = 0; m < n; ++m) {
    if (const auto code = cls->member_types[m]) {
      auto v = primitive(*code);
      if (!v) return v;
      obj.members.push_back(std::move(*v));
      continue;
    }
    auto type = r_.byte();
    if (!type) return std::unexpected(type.error());
    // Library records may stand in front of a member's value and don't count as one; without this
    // loop their empty result would be stored as the member.
    while (*type == kBinaryLibrary) {
      if (auto lib = record(*type, depth + 1); !lib) return lib;
      type = r_.byte();
      if (!type) return std::unexpected(type.error());
    }
    auto v = record(*type, depth + 1);
    if (!v) return v;
    obj.members.push_back(std::move(*v));
  }
  // Replaces the placeholder made by reserve. The caller gets a Reference, so nested objects lie
  // side by side in the table and not inside their parents.
  graph.objects[id] = Value{std::move(obj)};
  return Value{Reference{id}};
}

// The four class records share id, name, member count and member names; the types and the library
// id follow only for some, as tested below. The object's own values come directly after the
// metadata.
std::expected<Value, IoError> Parser::class_record(std::uint8_t type, int depth) {
  const auto id = r_.le_i32();
  if (!id) return std::unexpected(id.error());
  auto name = string();
  if (!name) return std::unexpected(name.error());
  const auto count = r_.count();
  if (!count) return std::unexpected(count.error());
  const auto n = static_cast<std::size_t>(*count);
  if (auto ok = budget(n); !ok) return std::unexpected(ok.error());
  auto cls = std::make_shared<Class>();
  cls->name = std::move(*name);
  for (std::size_t m = 0; m < n; ++m) {
    auto member = string();
    if (!member) return std::unexpected(member.error());
    cls->member_names.push_back(std::move(*member));
  }
  // Without type information every member stays nullopt, and object then expects a record for
  // each.
  cls->member_types.assign(n, std::nullopt);
  if (type == kSystemClassWithMembersAndTypes || type == kClassWithMembersAndTypes) {
    // All n type bytes come first and the extra data for them afterwards, in the same order, so
    // they can't be read in one loop.
    const auto binary_types = r_.take(n);
    if (!binary_types) return std::unexpected(binary_types.error());
    for (std::size_t m = 0; m < n; ++m) {
      auto t = type_info((*binary_types)[m]);
      if (!t) return std::unexpected(t.error());
      cls->member_types[m] = *t;
    }
  }
  if (type == kClassWithMembers || type == kClassWithMembersAndTypes) {
    const auto library = r_.le_i32();
    if (!library) return std::unexpected(library.error());
  }
  ClassPtr shared = std::move(cls);
  // Registered before the values are read, because a nested object may already refer to this
  // class: a list node whose next member is another node, for instance.
  if (!classes_.emplace(*id, shared).second) return fail("duplicate class metadata");
  return object(*id, shared, depth);
}

std::expected<Value, IoError> Parser::array(std::int32_t id, std::uint64_t count, std::optional<std::uint8_t> primitive_type,
                                            int depth) {
  if (auto ok = reserve(id); !ok) return std::unexpected(ok.error());
  if (auto ok = budget(count); !ok) return std::unexpected(ok.error());
  // Byte contents are skipped, not stored. The table keeps the empty placeholder, so Graph::array
  // on this id reports "expected an array". The bytes have still been charged to the budget.
  if (primitive_type == kPrimitiveByte) {
    if (const auto skipped = r_.take(count); !skipped) return std::unexpected(skipped.error());
    return Value{Reference{id}};
  }
  Array arr;
  if (primitive_type) {
    for (std::uint64_t i = 0; i < count; ++i) {
      if (stop()) return std::unexpected(IoError::cancelled());
      auto v = primitive(*primitive_type);
      if (!v) return v;
      arr.items.push_back(std::move(*v));
    }
  } else {
    // Loops on the number of items, not of records, since a null run adds several and a library
    // record none.
    while (arr.items.size() < count) {
      if (stop()) return std::unexpected(IoError::cancelled());
      const auto type = r_.byte();
      if (!type) return std::unexpected(type.error());
      if (*type == kBinaryLibrary) {
        if (auto lib = record(*type, depth + 1); !lib) return lib;
        continue;
      }
      if (*type == kObjectNullMultiple256 || *type == kObjectNullMultiple) {
        std::int64_t run = 0;
        if (*type == kObjectNullMultiple256) {
          const auto b = r_.byte();
          if (!b) return std::unexpected(b.error());
          run = *b;
        } else {
          const auto c = r_.count();
          if (!c) return std::unexpected(c.error());
          run = *c;
        }
        // With 10 elements and 4 read, a run may cover at most 6. A run of 0 is refused because it
        // would fill nothing.
        if (run == 0 || static_cast<std::uint64_t>(run) > count - arr.items.size()) return fail("invalid array null run");
        arr.items.resize(arr.items.size() + static_cast<std::size_t>(run));
        continue;
      }
      auto v = record(*type, depth + 1);
      if (!v) return v;
      arr.items.push_back(std::move(*v));
    }
  }
  graph.objects[id] = Value{std::move(arr)};
  return Value{Reference{id}};
}

// Arrays of several dimensions are flattened: lengths 2 and 3 give one list of 6 items, and the
// shape isn't kept.
std::expected<Value, IoError> Parser::binary_array(int depth) {
  const auto id = r_.le_i32();
  if (!id) return std::unexpected(id.error());
  const auto kind = r_.byte();
  if (!kind) return std::unexpected(kind.error());
  const auto rank = r_.count();
  if (!rank) return std::unexpected(rank.error());
  if (*rank < 1 || *rank > 32 || *kind > 5) return fail("invalid array dimensions");
  std::uint64_t count = 1;
  for (std::int32_t d = 0; d < *rank; ++d) {
    const auto length = r_.count();
    if (!length) return std::unexpected(length.error());
    // Each length is limited by count, but the product isn't: four lengths of 1,000,000 exceed 64
    // bits. A product that fits is then held to the budget in array.
    if (__builtin_mul_overflow(count, static_cast<std::uint64_t>(*length), &count)) return fail("array size overflow");
  }
  // Kinds 3 to 5 carry one lower bound per dimension, which must be consumed before the element
  // type.
  if (*kind >= 3) {
    for (std::int32_t d = 0; d < *rank; ++d) {
      const auto lower = r_.le_i32();
      if (!lower) return std::unexpected(lower.error());
      if (*lower != 0) return fail("nonzero array lower bounds are unsupported");
    }
  }
  const auto element = r_.byte();
  if (!element) return std::unexpected(element.error());
  const auto info = type_info(*element);
  if (!info) return std::unexpected(info.error());
  return array(*id, count, *element == 0 ? *info : std::nullopt, depth);
}

// The caller has already consumed the type byte. Each record costs one unit, even null and library
// records, and depth is 0 at the top level, so 64 levels of nesting below it are accepted.
std::expected<Value, IoError> Parser::record(std::uint8_t type, int depth) {
  if (stop()) return std::unexpected(IoError::cancelled());
  if (units_ >= kMaxUnits) return fail("too many serialized objects or members");
  ++units_;
  if (depth > kMaxDepth) return fail("serialized objects nested too deeply");
  switch (type) {
    case kClassWithId: {
      const auto id = r_.le_i32();
      if (!id) return std::unexpected(id.error());
      const auto metadata = r_.le_i32();
      if (!metadata) return std::unexpected(metadata.error());
      const auto it = classes_.find(*metadata);
      if (it == classes_.end()) return fail("missing class metadata");
      const ClassPtr cls = it->second;
      return object(*id, cls, depth);
    }
    case kSystemClassWithMembers:
    case kClassWithMembers:
    case kSystemClassWithMembersAndTypes:
    case kClassWithMembersAndTypes: return class_record(type, depth);
    case kBinaryObjectString: {
      const auto id = r_.le_i32();
      if (!id) return std::unexpected(id.error());
      auto text = string();
      if (!text) return std::unexpected(text.error());
      if (auto ok = reserve(*id); !ok) return std::unexpected(ok.error());
      graph.objects[*id] = Value{std::move(*text)};
      return Value{Reference{*id}};
    }
    case kBinaryArray: return binary_array(depth);
    case kMemberPrimitiveTyped: {
      const auto code = r_.byte();
      if (!code) return std::unexpected(code.error());
      return primitive(*code);
    }
    case kMemberReference: {
      const auto id = r_.le_i32();
      if (!id) return std::unexpected(id.error());
      // The target isn't looked up here, as its record may come later in the stream.
      return Value{Reference{*id}};
    }
    case kObjectNull: return Value{};
    case kBinaryLibrary: {
      const auto id = r_.le_i32();
      if (!id) return std::unexpected(id.error());
      const auto name = string();
      if (!name) return std::unexpected(name.error());
      // Libraries aren't kept; object and array drop this empty value and read on.
      return Value{};
    }
    case kArraySinglePrimitive:
    case kArraySingleObject:
    case kArraySingleString: {
      const auto id = r_.le_i32();
      if (!id) return std::unexpected(id.error());
      const auto length = r_.count();
      if (!length) return std::unexpected(length.error());
      std::optional<std::uint8_t> primitive_type;
      if (type == kArraySinglePrimitive) {
        const auto code = r_.byte();
        if (!code) return std::unexpected(code.error());
        primitive_type = *code;
      }
      return array(*id, static_cast<std::uint64_t>(*length), primitive_type, depth);
    }
    default: return fail("unsupported NRBF record " + std::to_string(type));
  }
}

}  // namespace

// A failed read leaves `pos` where it was; the same holds for take.
std::expected<std::uint8_t, IoError> Reader::byte() {
  if (pos >= bytes.size()) return fail("truncated document");
  return bytes[pos++];
}

// Returns a view into the input, valid as long as the bytes behind it. Taking 0 bytes at the very
// end succeeds.
std::expected<std::span<const std::uint8_t>, IoError> Reader::take(std::uint64_t n) {
  std::uint64_t end = 0;
  // The sum is checked for wrap-around first, since a wrapped end would pass the comparison with
  // the size.
  if (__builtin_add_overflow(static_cast<std::uint64_t>(pos), n, &end)) return fail("length overflow");
  if (end > bytes.size()) return fail("truncated document");
  const auto out = bytes.subspan(pos, static_cast<std::size_t>(n));
  pos = static_cast<std::size_t>(end);
  return out;
}

std::expected<std::int32_t, IoError> Reader::le_i32() {
  const auto b = take(4);
  if (!b) return std::unexpected(b.error());
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(le_bits(*b)));
}

std::expected<std::uint32_t, IoError> Reader::be_u32() {
  const auto b = take(4);
  if (!b) return std::unexpected(b.error());
  const auto& v = *b;
  return (std::uint32_t{v[0]} << 24) | (std::uint32_t{v[1]} << 16) | (std::uint32_t{v[2]} << 8) | v[3];
}

// Reads a length and limits it to 0 to kMaxCount. A value outside that range puts the position
// back in front of its four bytes.
std::expected<std::int32_t, IoError> Reader::count() {
  const std::size_t start = pos;
  const auto v = le_i32();
  if (!v) return v;
  if (*v < 0 || *v > kMaxCount) {
    pos = start;
    return fail(*v < 0 ? "negative count" : "serialized array or class is too large");
  }
  return v;
}

// Gives `v` itself when it isn't a reference, otherwise an entry of the table, so the pointer
// lasts only as long as both `v` and the graph do.
std::expected<const Value*, IoError> Graph::resolve(const Value& v) const {
  const Value* at = &v;
  for (int hops = 0; const Reference* ref = at->reference();) {
    ++hops;
    const auto it = objects.find(ref->id);
    if (it == objects.end()) return fail("missing object reference");
    // A chain of 63 references resolves and the 64th fails, which ends cycles without a record of
    // the ids visited.
    if (hops >= kMaxHops) return fail("cyclic or excessively deep object reference");
    at = &it->second;
  }
  return at;
}

namespace {
std::expected<const Object*, IoError> as_object(const Graph& g, const Value& v) {
  const auto r = g.resolve(v);
  if (!r) return std::unexpected(r.error());
  const auto* obj = std::get_if<Object>(&(*r)->v);
  if (!obj) return fail("expected a serialized object");
  return obj;
}
}  // namespace

std::expected<std::string_view, IoError> Graph::class_name(const Value& v) const {
  const auto obj = as_object(*this, v);
  if (!obj) return std::unexpected(obj.error());
  return std::string_view((*obj)->cls->name);
}

// Has three outcomes: an error if `v` isn't an object, a null pointer if the class has no such
// member, otherwise the member. A member that is present but null gives a pointer to an empty
// Value, not a null pointer. With duplicate names the first one wins.
std::expected<const Value*, IoError> Graph::optional_field(const Value& v, std::string_view name) const {
  const auto obj = as_object(*this, v);
  if (!obj) return std::unexpected(obj.error());
  const auto& names = (*obj)->cls->member_names;
  for (std::size_t m = 0; m < names.size() && m < (*obj)->members.size(); ++m)
    if (names[m] == name) return &(*obj)->members[m];
  return nullptr;
}

// Turns the null pointer of optional_field into an error, so a successful result can be
// dereferenced.
std::expected<const Value*, IoError> Graph::field(const Value& v, std::string_view name) const {
  const auto f = optional_field(v, name);
  if (f && *f == nullptr) return fail("missing field " + std::string(name));
  return f;
}

std::expected<const std::vector<Value>*, IoError> Graph::array(const Value& v) const {
  const auto r = resolve(v);
  if (!r) return std::unexpected(r.error());
  const auto* a = std::get_if<Array>(&(*r)->v);
  if (!a) return fail("expected an array");
  return &a->items;
}

// The view points into the resolved value, so it must not outlive the graph or `v`.
std::expected<std::string_view, IoError> Graph::string(const Value& v) const {
  const auto r = resolve(v);
  if (!r) return std::unexpected(r.error());
  const auto* s = std::get_if<std::string>(&(*r)->v);
  if (!s) return fail("expected a string");
  return std::string_view(*s);
}

std::expected<bool, IoError> Graph::boolean(const Value& v) const {
  const auto r = resolve(v);
  if (!r) return std::unexpected(r.error());
  const auto* b = std::get_if<bool>(&(*r)->v);
  if (!b) return fail("expected a boolean");
  return *b;
}

// Takes only values stored as integers; a boolean isn't converted.
std::expected<std::int64_t, IoError> Graph::integer(const Value& v) const {
  const auto r = resolve(v);
  if (!r) return std::unexpected(r.error());
  const auto* i = std::get_if<std::int64_t>(&(*r)->v);
  if (!i) return fail("expected an integer");
  return *i;
}

// Results follow the stream, with an enclosing object ahead of those defined inside it, because
// `ids` is filled as objects begin.
std::vector<std::pair<std::int32_t, const Value*>> Graph::objects_of_class(std::string_view name) const {
  std::vector<std::pair<std::int32_t, const Value*>> out;
  for (const std::int32_t id : ids) {
    const auto it = objects.find(id);
    if (it == objects.end()) continue;
    const auto* obj = std::get_if<Object>(&it->second.v);
    if (obj && obj->cls->name == name) out.emplace_back(id, &it->second);
  }
  return out;
}

// On success the reader stands just after the end record, so the caller can go on with the data
// behind it; on failure it is back at the start.
std::expected<Graph, IoError> parse(Reader& reader, const std::function<bool()>& cancelled) {
  const std::size_t start = reader.pos;
  const auto restore = [&](IoError e) {
    reader.pos = start;
    return std::unexpected(std::move(e));
  };
  const auto header = reader.byte();
  if (!header) return restore(header.error());
  if (*header != 0) return restore(invalid("missing NRBF stream header"));
  std::int32_t fields[4];
  for (auto& f : fields) {
    const auto v = reader.le_i32();
    if (!v) return restore(v.error());
    f = *v;
  }
  // The root is known by id only, since its record hasn't been read yet. The second header field
  // is read but not checked.
  const std::int32_t root_id = fields[0];
  if (root_id == 0 || fields[2] != 1 || fields[3] != 0) return restore(invalid("unsupported NRBF stream version"));
  Parser parser(reader, cancelled);
  for (;;) {
    const auto type = reader.byte();
    if (!type) return restore(type.error());
    if (*type == kMessageEnd) break;
    // The returned value can be dropped, as whatever has an id is already in the parser's table.
    if (auto v = parser.record(*type, 0); !v) return restore(v.error());
  }
  Graph graph = std::move(parser.graph);
  graph.root = Value{Reference{root_id}};
  // Fails if the root id was never defined, which can be told only after the end record.
  if (const auto root = graph.resolve(graph.root); !root) return restore(root.error());
  return graph;
}

// Returns whether the bytes parse. Query results are discarded, since errors from them are
// expected on arbitrary input.
bool fuzz_parse(std::span<const std::uint8_t> bytes) {
  Reader reader{bytes, 0};
  const auto graph = parse(reader, [] { return false; });
  if (!graph) return false;
  // Every query over every table value, so that each path meets arbitrary graphs.
  for (const std::int32_t id : graph->ids) {
    const Value ref{Reference{id}};
    (void)graph->class_name(ref);
    (void)graph->array(ref);
    (void)graph->string(ref);
    (void)graph->boolean(ref);
    (void)graph->integer(ref);
    if (const auto obj = as_object(*graph, ref)) {
      for (const Value& m : (*obj)->members) (void)graph->resolve(m);
      if (!(*obj)->cls->member_names.empty()) (void)graph->field(ref, (*obj)->cls->member_names.front());
    }
  }
  (void)graph->objects_of_class("PaintDotNet.Document");
  return true;
}

}  // namespace nrbf
}  // namespace brevanto::io::pdn
