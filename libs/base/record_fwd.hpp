// What a type's header needs to declare the stored forms of its records without the JSON
// module: the sink a record writes itself into, the parsed value it is read from, and the
// result types of the record reader. Files that write or read records include
// base/record.hpp, which completes these types.
#pragma once

#include <expected>

namespace brevanto {

class Sink;

namespace json {
class Value;
struct Error;
}  // namespace json

namespace record {
using Error = json::Error;
template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;
}  // namespace record

}  // namespace brevanto
