// The nested forms that commands take inside their parameters (a path with its subpaths
// and knots, a paint, a stroke, a channel source, a contour): each form is a record with
// one field list, read by the one record reader (base/fields.hpp), so no command looks
// keys up by hand. These forms are older than the parameter records and lenient: a member
// of the wrong type is ignored or refused with the form's own message, never with the
// record reader's. So a form's fields are mostly `Member`s, the member's value as given,
// which the form's parser checks in the order its messages have always been given.
//
//     struct KnotForm {
//       forms::Member anchor, smooth;
//       template <class Self, class V>
//       static void fields(Self& self, V& v) {
//         v.opt_with("anchor", self.anchor, forms::member);
//         v.opt_with("smooth", self.smooth, forms::member);
//       }
//     };
//     const KnotForm k = forms::read<KnotForm>(value, "knot");
//
// A form read from anything but an object has no member present (the parsers test the
// shape first where it matters). The members point into the value read: use them while
// it lives.
#pragma once

#include <string_view>

#include "base/fields.hpp"
#include "base/json.hpp"

namespace brevanto::commands::forms {

// A member's value as given; null when the member is missing.
using Member = const json::Value*;

// The reader of a Member field: takes the value whatever it holds.
inline record::Status member(const json::Value& v, Member& out) {
  out = &v;
  return {};
}

// A bool member that counts only when it is a bool (the forms ignore other types).
inline bool flag(Member m, bool otherwise) {
  return m != nullptr && m->if_bool() != nullptr ? *m->if_bool() : otherwise;
}

// The form's fields read from an object; from any other value, every member missing.
template <class Form>
Form read(const json::Value& v, std::string_view name) {
  if (!v.is_object()) return Form{};
  auto r = record::read_fields<Form>(v, name, {});
  return r ? std::move(*r) : Form{};
}

}  // namespace brevanto::commands::forms
