// The retouch command table: fourteen rows in table order, none in a menu, none with a
// shortcut, all recordable.
#include <vector>

#include "engine/commands/registry.hpp"
#include "engine/commands/retouch/content_aware_move/content_aware_move.hpp"
#include "engine/commands/retouch/patch/patch.hpp"
#include "engine/commands/retouch/remove/remove.hpp"
#include "engine/commands/retouch/retouch_cmds.hpp"
#include "engine/commands/retouch/retouch_handlers.hpp"
#include "engine/commands/retouch/retouch_records.hpp"

namespace brevanto::retouch_cmds {

namespace {

using namespace commands;

// The run field of a row takes a handler with a session and parameters, while dab_cmd also needs
// the command's id, so this wrapper binds it. The six wrappers from here to smudge differ in that
// id alone and return dab_cmd's value or error unchanged. The id must equal the .id of the row in
// specs() that names the wrapper: both are plain strings, so a mismatch still compiles, and the
// call would then run under another command's id.
std::expected<json::Value, EngineError> dodge(Session& s, const json::Value& p) { return dab_cmd(s, p, "paint.dodge"); }
// Burn's row documents the same keys and defaults as dodge (range midtones, exposure 50,
// protectTones true), so the id passed here is what tells dab_cmd which of the two was asked for.
// With the dodge string left in a copied line, the burn command would be handled as a dodge.
std::expected<json::Value, EngineError> burn(Session& s, const json::Value& p) { return dab_cmd(s, p, "paint.burn"); }
// The sponge row documents neither a strength nor an exposure key: flow, 1..100 with a default of
// 100, serves as the sponge's strength. Its `mode` chooses desaturate or saturate, whereas `mode`
// in the clone stamp row is a blend mode, so the same key means different things in the two
// commands.
std::expected<json::Value, EngineError> sponge(Session& s, const json::Value& p) { return dab_cmd(s, p, "paint.sponge"); }
// The blur row adds strength (default 50) and sampleAllLayers (default false) to the common brush
// keys. Its schema comes from DabRecord, which the dodge, burn, sponge, sharpen and smudge rows
// use too, so a key changed in that record for the sake of blur shows up in the schema of those
// five as well.
std::expected<json::Value, EngineError> blur(Session& s, const json::Value& p) { return dab_cmd(s, p, "paint.blur"); }
// Like its siblings this handler sits in the unnamed namespace, so its short name has internal
// linkage and cannot collide at link time with a sharpen defined in another source file. Code
// elsewhere reaches it through the .run field of the paint.sharpen row.
std::expected<json::Value, EngineError> sharpen(Session& s, const json::Value& p) {
  // The parameters go through untouched: nothing is read or range-checked here, not even
  // protectDetail, which this row alone documents (default true). A change to how a value is
  // validated therefore belongs behind dab_cmd and not in the wrapper.
  return dab_cmd(s, p, "paint.sharpen");
}
// Smudge has the strength and sampleAllLayers keys of blur with the same defaults, plus
// fingerPainting (default false), which starts the stroke with the foreground colour. It is the
// last of the wrappers that go through dab_cmd; the remaining rows name handlers that take no id.
std::expected<json::Value, EngineError> smudge(Session& s, const json::Value& p) { return dab_cmd(s, p, "paint.smudge"); }

}  // namespace

// Builds a new vector on each call, in the order written. The fields of a row are designated
// initialisers, which C++ accepts only in the order the struct declares them, so a new row has to
// keep the sequence id, label, menu, params, enabled, run, shortcut, schema, traits. The braced
// list is an initializer_list, from which the vector copies its elements, so CommandSpec must stay
// copyable.
std::vector<CommandSpec> specs() {
  // The params texts are raw strings closed by `)~"`, so the quotes and brackets inside need no
  // escapes. They are written by hand beside the schema taken from the record type, and nothing
  // here compares the two: a changed key, range or default has to be edited in both. Rows may
  // share a record, as clone stamp and healing brush do with CloneRecord, and patch and
  // content-aware move with DragRecord. The traits are chosen row by row: pattern stamp,
  // content-aware move and remove leave out kRefusesHiddenTarget, and the two DragRecord rows
  // leave out kFollowsChannelTarget.
  return {
      {.id = "paint.cloneStamp",
       .label = "Clone Stamp",
       .menu = {},
       .params = R"~({"points":[[x,y,pressure?],…],"size":1..5000 px=tool size,"hardness":0..100=tool hardness,"opacity":1..100=100,"flow":1..100=100,"spacing":1..1000 (% of size)=Brush Settings spacing,"layer":id?=active,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target,"source":[sx,sy] (sampled under the first point) | "offset":[dx,dy],"aligned":bool=true,"sampleLayer":"current|currentAndBelow|all"="current","mode":"normal|multiply|…"="normal" → {"damage","offset","aligned","nextSource"}})~",
       .enabled = has_pixel_layer,
       .run = clone_stamp,
       .shortcut = std::nullopt,
       .schema = schema_of<CloneRecord>(),
       .traits = kFadeable | kFollowsChannelTarget | kRefusesHiddenTarget},
      {.id = "paint.patternStamp",
       .label = "Pattern Stamp",
       .menu = {},
       .params = R"~({"points":[[x,y,pressure?],…],"size":1..5000 px=tool size,"hardness":0..100=tool hardness,"opacity":1..100=100,"flow":1..100=100,"spacing":1..1000 (% of size)=Brush Settings spacing,"layer":id?=active,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target,"pattern":id|name?=Patterns panel current,"scale":1..1000 %=100,"angle":deg=0,"aligned":bool=true,"impressionist":bool=false,"mode":"normal|multiply|…"="normal","phase":[px,py]? → {"damage","phase","aligned","pattern"}})~",
       .enabled = pattern_stamp_enabled,
       .run = pattern_stamp_run,
       .shortcut = std::nullopt,
       .schema = schema_of<PatternStampRecord>(),
       .traits = kFadeable | kFollowsChannelTarget},
      {.id = "paint.healingBrush",
       .label = "Healing Brush",
       .menu = {},
       .params = R"~({"points":[[x,y,pressure?],…],"size":1..5000 px=tool size,"hardness":0..100=tool hardness,"opacity":1..100=100,"flow":1..100=100,"spacing":1..1000 (% of size)=Brush Settings spacing,"layer":id?=active,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target,"source":[sx,sy] | "offset":[dx,dy],"aligned":bool=true,"sampleLayer":"current|currentAndBelow|all"="current","mode":"normal|…"="normal" → {"damage","offset","aligned","nextSource"}})~",
       .enabled = has_pixel_layer,
       .run = healing_brush,
       .shortcut = std::nullopt,
       .schema = schema_of<CloneRecord>(),
       .traits = kFadeable | kFollowsChannelTarget | kRefusesHiddenTarget},
      {.id = "paint.spotHealing",
       .label = "Spot Healing Brush",
       .menu = {},
       .params = R"~({"points":[[x,y,pressure?],…],"size":1..5000 px=tool size,"hardness":0..100=tool hardness,"opacity":1..100=100,"flow":1..100=100,"spacing":1..1000 (% of size)=Brush Settings spacing,"layer":id?=active,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target,"type":"contentAware|createTexture|proximityMatch"="contentAware","sampleAllLayers":bool=false})~",
       .enabled = has_pixel_layer,
       .run = spot_healing,
       .shortcut = std::nullopt,
       .schema = schema_of<SpotHealingRecord>(),
       .traits = kFadeable | kFollowsChannelTarget | kRefusesHiddenTarget},
      {.id = "paint.patch",
       .label = "Patch",
       .menu = {},
       .params = R"~({"offset":[dx,dy] (how far the selection was dragged),"mode":"source|destination"="source","contentAware":bool=false (fill the selection content-aware from the dragged-to place; a background job),"structure":1..7=4 (content-aware: 3..7 copy the middle exactly, 1..2 re-synthesise more of it),"color":0..10=0 (content-aware: how far the copy's level adapts to the selection's surroundings),"sampleAllLayers":bool=false (content-aware),"layer":id?=active,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target} → {"damage","offset"})~",
       .enabled = patch::enabled,
       .run = patch::patch,
       .shortcut = std::nullopt,
       .schema = schema_of<DragRecord>(),
       .traits = kFadeable | kRefusesHiddenTarget},
      {.id = "paint.contentAwareMove",
       .label = "Content-Aware Move",
       .menu = {},
       .params = R"~({"offset":[dx,dy] (how far the selection was dragged),"mode":"move|extend"="move","structure":1..7=4 (3..7 copy the content exactly but for a band about a patch wide along its edge; 2 widens the band, 1 re-synthesises the content too),"color":0..10=0 (0 keeps the content's level; higher values bring it towards its new place, by up to about 0.04 × color),"sampleAllLayers":bool=false,"layer":id?=active,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target} → {"damage","offset","mode"} (a background job; the selection moves with the content))~",
       .enabled = content_aware_move::enabled,
       .run = content_aware_move::content_aware_move,
       .shortcut = std::nullopt,
       .schema = schema_of<DragRecord>(),
       .traits = kFadeable},
      {.id = "paint.remove",
       .label = "Remove",
       .menu = {},
       .params = R"~({"points":[[x,y,pressure?],…],"size":1..5000 px=tool size,"hardness":0..100=tool hardness,"opacity":1..100=100,"flow":1..100=100,"spacing":1..1000 (% of size)=Brush Settings spacing,"layer":id?=active,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target,"closeLoops":bool=true (a stroke around an object removes what it encloses),"sampleAllLayers":bool=false → {"damage"} (a background job)})~",
       .enabled = has_pixel_layer,
       .run = remove::remove,
       .shortcut = std::nullopt,
       .schema = schema_of<RemoveRecord>(),
       .traits = kFadeable | kFollowsChannelTarget},
      {.id = "paint.dodge",
       .label = "Dodge",
       .menu = {},
       .params = R"~({"points":[[x,y,pressure?],…],"size":1..5000 px=tool size,"hardness":0..100=tool hardness,"opacity":1..100=100,"flow":1..100=100,"spacing":1..1000 (% of size)=Brush Settings spacing,"layer":id?=active,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target,"range":"shadows|midtones|highlights"="midtones","exposure":1..100=50,"protectTones":bool=true})~",
       .enabled = has_pixel_layer,
       .run = dodge,
       .shortcut = std::nullopt,
       .schema = schema_of<DabRecord>(),
       .traits = kFadeable | kFollowsChannelTarget | kRefusesHiddenTarget},
      {.id = "paint.burn",
       .label = "Burn",
       .menu = {},
       .params = R"~({"points":[[x,y,pressure?],…],"size":1..5000 px=tool size,"hardness":0..100=tool hardness,"opacity":1..100=100,"flow":1..100=100,"spacing":1..1000 (% of size)=Brush Settings spacing,"layer":id?=active,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target,"range":"shadows|midtones|highlights"="midtones","exposure":1..100=50,"protectTones":bool=true})~",
       .enabled = has_pixel_layer,
       .run = burn,
       .shortcut = std::nullopt,
       .schema = schema_of<DabRecord>(),
       .traits = kFadeable | kFollowsChannelTarget | kRefusesHiddenTarget},
      {.id = "paint.sponge",
       .label = "Sponge",
       .menu = {},
       .params = R"~({"points":[[x,y,pressure?],…],"size":1..5000 px=tool size,"hardness":0..100=tool hardness,"opacity":1..100=100,"flow":1..100=100,"spacing":1..1000 (% of size)=Brush Settings spacing,"layer":id?=active,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target,"mode":"desaturate|saturate"="desaturate","vibrance":bool=true (flow = sponge strength)})~",
       .enabled = has_pixel_layer,
       .run = sponge,
       .shortcut = std::nullopt,
       .schema = schema_of<DabRecord>(),
       .traits = kFadeable | kFollowsChannelTarget | kRefusesHiddenTarget},
      {.id = "paint.blur",
       .label = "Blur",
       .menu = {},
       .params = R"~({"points":[[x,y,pressure?],…],"size":1..5000 px=tool size,"hardness":0..100=tool hardness,"opacity":1..100=100,"flow":1..100=100,"spacing":1..1000 (% of size)=Brush Settings spacing,"layer":id?=active,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target,"strength":1..100=50,"sampleAllLayers":bool=false})~",
       .enabled = has_pixel_layer,
       .run = blur,
       .shortcut = std::nullopt,
       .schema = schema_of<DabRecord>(),
       .traits = kFadeable | kFollowsChannelTarget | kRefusesHiddenTarget},
      {.id = "paint.sharpen",
       .label = "Sharpen",
       .menu = {},
       .params = R"~({"points":[[x,y,pressure?],…],"size":1..5000 px=tool size,"hardness":0..100=tool hardness,"opacity":1..100=100,"flow":1..100=100,"spacing":1..1000 (% of size)=Brush Settings spacing,"layer":id?=active,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target,"strength":1..100=50,"protectDetail":bool=true,"sampleAllLayers":bool=false})~",
       .enabled = has_pixel_layer,
       .run = sharpen,
       .shortcut = std::nullopt,
       .schema = schema_of<DabRecord>(),
       .traits = kFadeable | kFollowsChannelTarget | kRefusesHiddenTarget},
      {.id = "paint.smudge",
       .label = "Smudge",
       .menu = {},
       .params = R"~({"points":[[x,y,pressure?],…],"size":1..5000 px=tool size,"hardness":0..100=tool hardness,"opacity":1..100=100,"flow":1..100=100,"spacing":1..1000 (% of size)=Brush Settings spacing,"layer":id?=active,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target,"strength":1..100=50,"fingerPainting":bool=false (starts with the foreground colour),"sampleAllLayers":bool=false})~",
       .enabled = has_pixel_layer,
       .run = smudge,
       .shortcut = std::nullopt,
       .schema = schema_of<DabRecord>(),
       .traits = kFadeable | kFollowsChannelTarget | kRefusesHiddenTarget},
      {.id = "paint.historyBrush",
       .label = "History Brush",
       .menu = {},
       .params = R"~({"points":[[x,y,pressure?],…],"size":1..5000 px=tool size,"hardness":0..100=tool hardness,"opacity":1..100=100,"flow":1..100=100,"spacing":1..1000 (% of size)=Brush Settings spacing,"layer":id?=active,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target,"state":index (into history.entries; default 0 = the oldest held state, normally the Open snapshot)})~",
       .enabled = has_pixel_layer,
       .run = history_brush,
       .shortcut = std::nullopt,
       .schema = schema_of<HistoryBrushRecord>(),
       .traits = kFadeable | kFollowsChannelTarget | kRefusesHiddenTarget},
  };
}

}  // namespace brevanto::retouch_cmds
