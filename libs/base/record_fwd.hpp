// What a type's header needs to declare the stored forms of its records without the JSON
// module: the sink a record writes itself into, the parsed value it is read from, and the
// result types of the record reader. Files that write or read records include
// base/record.hpp, which completes these types.
#pragma once

#include <cstdint>
#include <expected>

namespace brevanto {

class Sink;

namespace json {
class Value;
struct Error;
class KeyOrder;
}  // namespace json

namespace record {
using Error = json::Error;
template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// How JSON null is named in "invalid type" messages. Most stored forms say "null"; the
// document records read from a native manifest say "unit value".
enum class NullWording : std::uint8_t { Null, UnitValue };

// The rules of one read, handed by every reader to the readers of its fields:
//   null_wording  as above;
//   buffered      the input is buffered content, the manifest reader's view of the original
//                 JSON text, rather than a JSON value tree. Buffered content additionally
//                 accepts a unit variant written as {"Name": {}} and the array form for the
//                 payload of a variant with named fields, and names a surplus of array
//                 elements "invalid length N, expected M elements in sequence" (records
//                 and fixed arrays) instead of "... expected fewer elements in array";
//   f32_overflow_to_infinity  a number beyond the 32-bit float range reads as an infinity
//                 instead of being refused, for a reader that runs the finite-number check
//                 afterwards and names the field itself;
//   in_layer_content  the value lies within a layer's content record of the native
//                 manifest, where a few records take forms of their own besides the usual
//                 ones (a fill's gradient or pattern body as the array of its field values,
//                 a shape stroke's enumerations by position); each such record says which;
//   from_text     the value was parsed from a JSON text by a reader whose stored form
//                 reads text element by element: an array with more elements than its
//                 reader takes fails with "trailing characters" (where the text reader
//                 meets the surplus element), and a record may take a form of its own
//                 that only its text reader accepts (it says which);
//   key_order     the order in which the text gave each object's keys: a record read
//                 StructReader::Order::InKeyOrder reports the failure the text meets
//                 first rather than that of the smallest key (json::KeyOrder).
struct ReadOptions {
  NullWording null_wording = NullWording::Null;
  bool buffered = false;
  bool f32_overflow_to_infinity = false;
  bool in_layer_content = false;
  bool from_text = false;
  const json::KeyOrder* key_order = nullptr;
};

// The shape a record stored as the array of its field values names in its messages
// (record::read_positional, base/fields.hpp).
enum class Positional : std::uint8_t { Tuple, Array };
}  // namespace record

}  // namespace brevanto
