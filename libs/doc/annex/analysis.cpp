/*
 * Converts the measurement settings and notes to and from JSON, and spells a scale out as text.
 * Each record has one fields template pairing keys with members; serialize and deserialize both
 * run through it, so the two directions cannot drift apart. Points go through kPair, which the
 * field visitor receives along with the member and whose overloads are picked by the member's
 * type. The number helpers append to the caller's string and serve MeasurementScale::describe.
 */
#include "doc/annex/analysis.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/fields.hpp"
#include "color/color_records.hpp"

namespace brevanto::analysis {
namespace {

// Points are stored as [x, y] here, not as the {"x", "y"} object of their own form.
struct PairCodec {
  record::Status read(const json::Value& v, Point& out, const record::ReadOptions& o) const {
    std::pair<double, double> p;
    if (auto st = record::read(v, p, o); !st) return st;
    out = Point{p.first, p.second};
    return {};
  }
  record::Status read(const json::Value& v, std::optional<Point>& out,
                      const record::ReadOptions& o) const {
    // Null stands for an absent point, matching what write emits for an empty optional; anything
    // else must read as a pair.
    if (v.is_null()) {
      out.reset();
      return {};
    }
    Point p;
    if (auto st = read(v, p, o); !st) return st;
    out = p;
    return {};
  }
  record::Status read(const json::Value& v, std::vector<Point>& out,
                      const record::ReadOptions& o) const {
    std::vector<std::pair<double, double>> ps;
    if (auto st = record::read(v, ps, o); !st) return st;
    // Cleared only after the whole list was read, so an error leaves the old points in place.
    out.clear();
    for (const auto& [x, y] : ps) out.push_back(Point{x, y});
    return {};
  }

  void write(Sink& s, const Point& p) const { record::write(s, std::pair{p.x, p.y}); }
  void write(Sink& s, const std::optional<Point>& p) const {
    if (p)
      write(s, *p);
    else
      s.null();
  }
  void write(Sink& s, const std::vector<Point>& ps) const {
    s.begin_array();
    for (const Point& p : ps) write(s, p);
    s.end_array();
  }
};

constexpr PairCodec kPair{};

// A double in fixed notation, shortest round trip; "NaN", "inf", "-inf" otherwise.
void append_fixed_shortest(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  // Fixed notation can be long: 309 digits before the point for the largest double, a little over
  // 320 characters for the smallest ones. Both fit, so the result's error code is not tested.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

// A double with exactly four decimals, "NaN", "inf", "-inf" otherwise.
void append_four_decimals(std::string& out, double v) {
  if (std::isnan(v) || std::isinf(v)) {
    append_fixed_shortest(out, v);
    return;
  }
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  out.append(buf, r.ptr);
}

// Saturating conversion to a signed 64-bit integer (NaN gives 0).
std::int64_t saturate_i64(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 is exact as a double while the int64 maximum is not, hence >= here; -2^63 is itself a
  // valid int64, hence < below. Casting a value outside the range would be undefined.
  if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace

// ---- Scale -----------------------------------------------------------------------------

bool MeasurementScale::is_default() const {
  return units == "pixels" && pixel_length == 1.0 && logical_length == 1.0;
}

std::string MeasurementScale::describe() const {
  std::string out;
  // Zero only for whole numbers: 100, 2.5 and "cm" give "100 pixels = 2.5000 cm", while a length
  // of 1.5 gives "1.5 pixels". For infinity the difference is NaN, so it takes the other branch
  // and prints as "inf".
  if (pixel_length - std::trunc(pixel_length) == 0.0)
    out += std::to_string(saturate_i64(pixel_length));
  else
    append_fixed_shortest(out, pixel_length);
  out += " pixels = ";
  append_four_decimals(out, logical_length);
  out += ' ';
  out += units;
  return out;
}

// The order of these lines is part of the stored form: it sets the order of the written keys and
// the meaning of each position when the record is read from an array.
template <class Self, class V>
void MeasurementScale::fields(Self& self, V& v) {
  v.opt("pixel_length", self.pixel_length);
  v.opt("logical_length", self.logical_length);
  v.opt("units", self.units);
}

void MeasurementScale::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<MeasurementScale> MeasurementScale::deserialize(const json::Value& v,
                                                               const record::ReadOptions& o) {
  return record::read_fields<MeasurementScale>(v, "MeasurementScale", o);
}

// ---- Count groups, ruler, measurement --------------------------------------------------

template <class Self, class V>
void CountGroup::fields(Self& self, V& v) {
  v.opt("name", self.name);
  v.opt("color", self.color);
  v.opt("marker_size", self.marker_size);
  v.opt("label_size", self.label_size);
  v.opt("visible", self.visible);
  v.opt_with("points", self.points, kPair);
}

void CountGroup::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<CountGroup> CountGroup::deserialize(const json::Value& v,
                                                   const record::ReadOptions& o) {
  return record::read_fields<CountGroup>(v, "CountGroup", o);
}

template <class Self, class V>
void Ruler::fields(Self& self, V& v) {
  // Both ends are required, so a ruler lacking one is an error, while a missing or null protractor
  // reads as none.
  v.with("start", self.start, kPair);
  v.with("end", self.end, kPair);
  v.opt_with("protractor", self.protractor, kPair);
}

void Ruler::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Ruler> Ruler::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Ruler>(v, "Ruler", o);
}

template <class Self, class V>
void Measurement::fields(Self& self, V& v) {
  v.opt("scale", self.scale);
  v.opt("count_groups", self.count_groups);
  // Stored as it is, without comparison to the list above: a default record holds 0 with no
  // groups, so the index may name no group.
  v.opt("active_count_group", self.active_count_group);
  v.opt("ruler", self.ruler);
}

void Measurement::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Measurement> Measurement::deserialize(const json::Value& v,
                                                     const record::ReadOptions& o) {
  return record::read_fields<Measurement>(v, "Measurement", o);
}

// ---- Notes -----------------------------------------------------------------------------

template <class Self, class V>
void Note::fields(Self& self, V& v) {
  v.opt("author", self.author);
  v.opt("color", self.color);
  v.opt("text", self.text);
  v.opt_with("position", self.position, kPair);
  v.opt("popup", self.popup);
  v.opt("open", self.open);
  v.opt("modified", self.modified);
}

void Note::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Note> Note::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Note>(v, "Note", o);
}

}  // namespace brevanto::analysis
