// Action descriptors: the self-describing records of typed key/value items that PSD files
// keep in tagged blocks and image resources (layer comps, artboards, slices, the
// measurement scale, fills, effects, smart objects) and that preset files use as their
// body. One model, read and written both ways.
//
// Reading is one forward pass over borrowed bytes. Every count is compared with the bytes
// that remain before anything is reserved for it (descriptor items at 10 bytes each, list
// elements at 4, reference items at 8, unit-float values at 8, Unicode units at 2, ids and
// raw bytes at their length), and nothing deeper than depth 64 is read: the outermost
// descriptor is at depth 0, the values of a descriptor at depth d are at d + 1, the
// descriptor inside an "Objc", "GlbO" or "ObAr" value at d is at d + 1, the elements of a
// "VlLs" at d are at d + 1. A descriptor at 64 is accepted only when it has no items (the
// refusal comes after the first key has been read); an empty list is accepted at any depth.
//
// Writing is the exact inverse: reading and writing again reproduces the stored bytes,
// except that a non-zero Boolean byte is written as 1 and little-endian input is written
// big-endian. Four-byte codes (OSTypes, reference forms, units, `Code` ids) are never
// swapped. Copies are deep.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/assert.hpp"
#include "psd/io.hpp"

namespace brevanto::psd {

// A growable array of UTF-16 units in 16 bytes: its address, and its length and room as
// 32-bit counts (a stored length is a u32: no text is longer). A `std::vector` takes 24, and
// every descriptor holds its class name in one, every value of the kinds with a descriptor
// holds a descriptor, and every item a value: at 16, a descriptor takes 64 bytes, a value 80
// and an item 104 instead of 72, 88 and 112, and a tree read from a file is that much
// smaller to build, walk and free. It stands where the vector did: built from one or from
// a braced list, compared with one, converted to one, and contiguous (a span is made of it).
class Units {
 public:
  using value_type = std::uint16_t;
  using size_type = std::size_t;
  using iterator = std::uint16_t*;
  using const_iterator = const std::uint16_t*;

  Units() noexcept = default;
  Units(std::initializer_list<std::uint16_t> u) { assign(u.begin(), u.size()); }
  Units(const std::vector<std::uint16_t>& u) { assign(u.data(), u.size()); }
  Units(const Units& o) { assign(o.data_, o.size_); }
  Units(Units&& o) noexcept : data_(o.data_), size_(o.size_), room_(o.room_) {
    o.data_ = nullptr;
    o.size_ = o.room_ = 0;
  }
  Units& operator=(const Units& o) {
    if (this != &o) {
      Units copy(o);
      swap(copy);
    }
    return *this;
  }
  Units& operator=(Units&& o) noexcept {
    Units moved(std::move(o));
    swap(moved);
    return *this;
  }
  Units& operator=(std::initializer_list<std::uint16_t> u) {
    Units copy(u);
    swap(copy);
    return *this;
  }
  ~Units() { release(); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::uint16_t* data() noexcept { return data_; }
  const std::uint16_t* data() const noexcept { return data_; }
  std::uint16_t* begin() noexcept { return data_; }
  std::uint16_t* end() noexcept { return data_ + size_; }
  const std::uint16_t* begin() const noexcept { return data_; }
  const std::uint16_t* end() const noexcept { return data_ + size_; }
  std::uint16_t& operator[](std::size_t i) noexcept { return data_[i]; }
  std::uint16_t operator[](std::size_t i) const noexcept { return data_[i]; }
  std::uint16_t back() const noexcept { return data_[size_ - 1]; }
  operator std::vector<std::uint16_t>() const { return std::vector<std::uint16_t>(begin(), end()); }

  void push_back(std::uint16_t u) {
    if (size_ == room_) grow(size_ < 4 ? 4 : 2 * std::size_t{size_});
    data_[size_++] = u;
  }
  // New units are zero; room grows to exactly n when short.
  void resize(std::size_t n) {
    if (n > room_) grow(n);
    if (n > size_) std::memset(data_ + size_, 0, 2 * (n - size_));
    size_ = static_cast<std::uint32_t>(n);
  }
  void clear() noexcept { size_ = 0; }

  friend bool operator==(const Units& a, const Units& b) noexcept { return equal(a, b.data_, b.size_); }
  friend bool operator==(const Units& a, const std::vector<std::uint16_t>& b) noexcept {
    return equal(a, b.data(), b.size());
  }

 private:
  void assign(const std::uint16_t* u, std::size_t n) {
    if (n == 0) return;
    grow(n);
    std::memcpy(data_, u, 2 * n);
    size_ = static_cast<std::uint32_t>(n);
  }
  // Room for n units, the units held kept.
  void grow(std::size_t n) {
    BREVANTO_ASSERT(n <= UINT32_MAX, "text longer than 2^32 - 1 units");
    std::uint16_t* to = std::allocator<std::uint16_t>().allocate(n);
    if (size_ != 0) std::memcpy(to, data_, 2 * std::size_t{size_});
    release();
    data_ = to;
    room_ = static_cast<std::uint32_t>(n);
  }
  void release() noexcept {
    if (data_ != nullptr) std::allocator<std::uint16_t>().deallocate(data_, room_);
  }
  void swap(Units& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(room_, o.room_);
  }
  static bool equal(const Units& a, const std::uint16_t* b, std::size_t n) noexcept {
    return a.size_ == n && (n == 0 || std::memcmp(a.data_, b, 2 * n) == 0);
  }

  std::uint16_t* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t room_ = 0;
};
static_assert(sizeof(Units) == 16);

// UTF-16 code units exactly as stored; a trailing NUL unit belongs to the value.
struct UnicodeString {
  Units units;

  // The text's UTF-16 units followed by one NUL unit.
  static UnicodeString new_nul(std::string_view text);
  // The text's UTF-16 units, no NUL.
  static UnicodeString of(std::string_view text);
  // Every trailing NUL unit removed, then UTF-16 decoded with U+FFFD for unpaired
  // surrogates.
  std::string to_string_lossy() const;

  static Result<UnicodeString> read(Reader& r);
  void write(Bytes& out) const;
  bool operator==(const UnicodeString&) const = default;
};

// The bytes of an id. Nearly every key and class id is a four-byte code or a short name,
// so up to kInline bytes are held in the value itself and only a longer id allocates;
// reading a descriptor then costs no allocation per key. A contiguous byte range (so a
// span is made of it) that converts to `Bytes`, so it stands where a `Bytes` did. Aligned
// to 4 bytes (a longer id's block address is kept in the inline bytes), so that an `Id`,
// its form beside it, takes 24 bytes: the items of a descriptor are read by the hundred
// thousand.
class IdBytes {
 public:
  static constexpr std::size_t kInline = 16;

  IdBytes() noexcept = default;
  IdBytes(std::span<const std::uint8_t> b) { assign(b.data(), b.size()); }
  IdBytes(const Bytes& b) { assign(b.data(), b.size()); }
  IdBytes(std::initializer_list<std::uint8_t> b) { assign(b.begin(), b.size()); }
  IdBytes(const IdBytes& o) { assign(o.data(), o.size()); }
  IdBytes(IdBytes&& o) noexcept : size_(o.size_) {
    std::memcpy(bytes_, o.bytes_, sizeof bytes_);
    o.size_ = 0;
  }
  IdBytes& operator=(const IdBytes& o) {
    if (this != &o) {
      IdBytes copy(o);
      swap(copy);
    }
    return *this;
  }
  IdBytes& operator=(IdBytes&& o) noexcept {
    IdBytes moved(std::move(o));
    swap(moved);
    return *this;
  }
  ~IdBytes() {
    if (size_ > kInline) delete[] big();
  }

  const std::uint8_t* data() const noexcept { return size_ > kInline ? big() : bytes_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const std::uint8_t* begin() const noexcept { return data(); }
  const std::uint8_t* end() const noexcept { return data() + size_; }
  std::uint8_t operator[](std::size_t i) const noexcept { return data()[i]; }
  operator Bytes() const { return Bytes(begin(), end()); }
  // Holds these bytes instead, as a fresh value of them would.
  void replace(std::span<const std::uint8_t> b) {
    if (size_ > kInline) delete[] big();
    size_ = 0;
    assign(b.data(), b.size());
  }

  friend bool operator==(const IdBytes& a, const IdBytes& b) noexcept { return equal(a, b.data(), b.size()); }
  friend bool operator==(const IdBytes& a, const Bytes& b) noexcept { return equal(a, b.data(), b.size()); }

 private:
  // The owned block of a longer id, its address kept in the inline bytes.
  std::uint8_t* big() const noexcept {
    std::uint8_t* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  void assign(const std::uint8_t* b, std::size_t n) {
    if (n == 4) {  // a four-byte code, the common case: a copy of fixed length
      std::memcpy(bytes_, b, 4);
      size_ = 4;
      return;
    }
    // A stored id's length is a u32: no id is longer.
    BREVANTO_ASSERT(n <= UINT32_MAX, "id longer than 2^32 - 1 bytes");
    std::uint8_t* to = bytes_;
    if (n > kInline) {
      to = new std::uint8_t[n];
      std::memcpy(bytes_, &to, sizeof to);
    }
    if (n != 0) std::memcpy(to, b, n);
    size_ = static_cast<std::uint32_t>(n);
  }
  void swap(IdBytes& o) noexcept {
    std::uint8_t t[kInline];
    std::memcpy(t, bytes_, kInline);
    std::memcpy(bytes_, o.bytes_, kInline);
    std::memcpy(o.bytes_, t, kInline);
    std::swap(size_, o.size_);
  }
  static bool equal(const IdBytes& a, const std::uint8_t* b, std::size_t n) noexcept {
    return a.size_ == n && (n == 0 || std::memcmp(a.data(), b, n) == 0);
  }

  // The bytes themselves up to kInline of them, else the address of an owned block of
  // size_ bytes.
  alignas(4) std::uint8_t bytes_[kInline]{};
  std::uint32_t size_ = 0;
};
static_assert(sizeof(IdBytes) == 20 && alignof(IdBytes) == 4);

// A key or class id as raw bytes: a `Code` is stored as length 0 and 4 bytes; a `String`
// (any other byte string, or a stored length of 4) as its non-zero length and the bytes.
struct Id {
  enum class Form : std::uint8_t { Code, String };
  Form form = Form::Code;
  IdBytes bytes;

  // 4 bytes give a Code, any other length a String.
  static Id of(std::span<const std::uint8_t> bytes);
  static Id of(std::string_view text);
  // The same bytes, whatever the form.
  bool is(std::span<const std::uint8_t> key) const;
  bool is(std::string_view key) const;

  static Result<Id> read(Reader& r);
  void write(Bytes& out) const;
  bool operator==(const Id&) const = default;
};

struct Class {
  UnicodeString name;
  Id id;
  static Result<Class> read(Reader& r);
  void write(Bytes& out) const;
  bool operator==(const Class&) const = default;
};

struct Value;
struct Item;

struct Descriptor {
  UnicodeString name;  // the class's display name
  Id class_id;
  std::vector<Item> items;  // stored order; a key may repeat and every occurrence is kept

  // An empty name, no items and the class id from the bytes.
  static Descriptor create(std::string_view class_id);
  // Appends (key, value) as the last item (never replacing one with the same key).
  Descriptor with(std::string_view key, Value value) &&;
  // The value of the first item whose key has these bytes, in either id form.
  const Value* get(std::string_view key) const;

  void write(Bytes& out) const;
  Bytes to_bytes() const;
  // One descriptor at depth 0 over the whole input: bytes left over fail with
  // "trailing bytes after descriptor".
  static Result<Descriptor> from_bytes(std::span<const std::uint8_t> data);

  friend bool operator==(const Descriptor& a, const Descriptor& b);
};

// One element of a "obj " reference.
struct ReferenceItem {
  struct Property {
    Class cls;
    Id key;
    bool operator==(const Property&) const = default;
  };
  struct ClassRef {
    Class cls;
    bool operator==(const ClassRef&) const = default;
  };
  struct Enumerated {
    Class cls;
    Id type;
    Id value;
    bool operator==(const Enumerated&) const = default;
  };
  struct Offset {
    Class cls;
    std::int32_t offset = 0;
    bool operator==(const Offset&) const = default;
  };
  struct Identifier {
    std::uint32_t value = 0;
    bool operator==(const Identifier&) const = default;
  };
  struct Index {
    std::uint32_t value = 0;
    bool operator==(const Index&) const = default;
  };
  struct Name {
    Class cls;
    UnicodeString name;
    bool operator==(const Name&) const = default;
  };
  // Forms "prop", "Clss", "Enmr", "rele", "Idnt", "indx", "name", in this order.
  std::variant<Property, ClassRef, Enumerated, Offset, Identifier, Index, Name> v;
  bool operator==(const ReferenceItem&) const = default;
};

// One value; the alternatives in the order of their OSTypes "obj ", "Objc", "GlbO",
// "VlLs", "doub", "UntF", "UnFl", "TEXT", "enum", "long", "comp", "bool", "type", "GlbC",
// "alis", "Pth ", "tdta", "ObAr".
struct Value {
  struct Reference {
    std::vector<ReferenceItem> items;
  };
  struct Object {
    Descriptor d;
  };
  struct GlobalObject {
    Descriptor d;
  };
  struct List {
    std::vector<Value> values;
  };
  struct Double {
    double v = 0;
  };
  struct UnitFloat {
    Code unit{};
    double v = 0;
  };
  struct UnitFloats {
    Code unit{};
    std::vector<double> values;
  };
  struct Text {
    UnicodeString s;
  };
  struct Enumerated {
    Id type;
    Id value;
  };
  struct Integer {
    std::int32_t v = 0;
  };
  struct LargeInteger {
    std::int64_t v = 0;
  };
  struct Boolean {
    bool v = false;
  };
  struct Type {
    Class cls;
  };
  struct GlobalClass {
    Class cls;
  };
  struct Alias {
    Bytes bytes;
  };
  struct FilePath {
    Bytes bytes;
  };
  struct RawData {
    Bytes bytes;
  };
  // The count is kept as read and written back; it is not compared with the descriptor.
  struct ObjectArray {
    std::uint32_t count = 0;
    Descriptor d;
  };
  using Variant = std::variant<Reference, Object, GlobalObject, List, Double, UnitFloat, UnitFloats, Text, Enumerated,
                               Integer, LargeInteger, Boolean, Type, GlobalClass, Alias, FilePath, RawData, ObjectArray>;
  Variant v;

  // Built from its alternative as an aggregate of the variant would be, but default
  // construction builds the variant alone: value-initialising an aggregate would first
  // zero all of its bytes, once per list element read. (Defined below, where Item is
  // complete.)
  Value() noexcept;
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Value> && std::is_constructible_v<Variant, T &&>)
  Value(T&& alternative);

  // The four bytes of this value's OSType.
  Code ostype() const;
  template <class T>
  const T* as() const {
    return std::get_if<T>(&v);
  }
  // The descriptor of an "Objc" (or of a "GlbO" too when `global`).
  const Descriptor* object(bool global = false) const;
  // The text of a "TEXT" value, trailing NULs removed.
  std::optional<std::string> text() const;

  // Builders for the common kinds (defined below, where Item is complete).
  static Value obj(Descriptor d);
  static Value list(std::vector<Value> values);
  static Value dbl(double v);
  static Value integer(std::int32_t v);
  static Value boolean(bool v);
  static Value text_nul(std::string_view s);
  static Value enumerated(std::string_view type, std::string_view value);
  static Value unit_float(const char (&unit)[5], double v);

  friend bool operator==(const Value& a, const Value& b);
};

struct Item {
  Id key;
  Value value;

  // Built member by member: value-initialising an aggregate would first zero all of its
  // bytes, once per item read.
  Item() noexcept {}
  Item(Id k, Value v) noexcept : key(std::move(k)), value(std::move(v)) {}
  bool operator==(const Item&) const = default;
};

// The sizes the layout above is for (see Units).
static_assert(sizeof(Descriptor) == 64 && sizeof(Value) == 80 && sizeof(Item) == 104);

inline Value::Value() noexcept {}
template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, Value> && std::is_constructible_v<Value::Variant, T &&>)
Value::Value(T&& alternative) : v(std::forward<T>(alternative)) {}

inline Value Value::obj(Descriptor d) { return Value{Object{std::move(d)}}; }
inline Value Value::list(std::vector<Value> values) { return Value{List{std::move(values)}}; }
inline Value Value::dbl(double v) { return Value{Double{v}}; }
inline Value Value::integer(std::int32_t v) { return Value{Integer{v}}; }
inline Value Value::boolean(bool v) { return Value{Boolean{v}}; }
inline Value Value::text_nul(std::string_view s) { return Value{Text{UnicodeString::new_nul(s)}}; }
inline Value Value::enumerated(std::string_view type, std::string_view value) {
  return Value{Enumerated{Id::of(type), Id::of(value)}};
}
inline Value Value::unit_float(const char (&unit)[5], double v) { return Value{UnitFloat{code(unit), v}}; }

// A descriptor behind its u32 version; only 16 is accepted on reading.
struct VersionedDescriptor {
  std::uint32_t version = 16;
  Descriptor descriptor;

  // The version in the reader's byte order ("descriptor version {v}, expected 16"
  // otherwise), then the descriptor at depth 0.
  static Result<VersionedDescriptor> read(Reader& r);
  // `read` at the start of the bytes with a big-endian reader; the value and the number
  // of bytes it used.
  static Result<std::pair<VersionedDescriptor, std::size_t>> parse_prefix(std::span<const std::uint8_t> data);
  Bytes to_bytes() const;
  bool operator==(const VersionedDescriptor&) const = default;
};

// The recursive readers: a descriptor at `depth`, and the payload of a value whose OSType
// has already been read.
Result<Descriptor> read_descriptor(Reader& r, unsigned depth);
Result<Value> read_typed_value(Reader& r, Code ostype, unsigned depth);
// The value's OSType, then its payload.
void write_value(const Value& value, Bytes& out);

// Four bytes decoded as UTF-8 (invalid sequences as U+FFFD), in double quotes with
// quotes, backslashes and control characters escaped: the form of codes in messages.
std::string quoted_code(Code c);

}  // namespace brevanto::psd
