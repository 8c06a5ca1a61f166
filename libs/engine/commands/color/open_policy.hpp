// The open policy: what happens to the embedded profile of a document entering the
// session (kept, converted into the working space, dropped; a document without a usable
// profile tagged with the working space), reported as JSON for the open reply's "color";
// and "color.profileMismatch", the user's answer to the mismatch prompt.
#pragma once

#include "base/json.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto {
struct Document;

namespace color_cmds {
struct ColorState;

// The report of the open policy applied to `doc` (changed in place, no undo step). Never
// fails. `ignore_exif` is the preference fileHandling.ignoreExifProfileTag.
json::Value open_policy(const ColorState& color, Document& doc, bool ignore_exif);

// The report for a document whose embedded profile is the program's own development's (a
// developed raw file): the profile is kept whatever the policy, and nobody is asked, since
// the file carried no profile to disagree with the working space. The report holds
// "action" "kept" and, as for an embedded profile, "embedded", "working", "mismatch" and
// "policy"; a profile that does not parse gets the ordinary open policy.
json::Value own_profile_report(const ColorState& color, Document& doc, bool ignore_exif);

// Every key of `extra` put into `base` when both are objects; else `base` unchanged.
json::Value merge(json::Value base, const json::Value& extra);

// Row 4 of the colour command table.
CommandSpec profile_mismatch_spec();

}  // namespace color_cmds
}  // namespace brevanto
