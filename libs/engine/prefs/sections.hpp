// The section records of the preferences: one plain record per section, each written as a
// JSON object of its fields in declaration order and read by the record reader's rules
// (an absent key keeps the field's default, an unknown key is skipped, a value of the
// wrong type refuses the whole preferences record; messages name the section as
// "struct <Type>").
//
// The sections start without fields; each gains its fields, defaults and enumerations one
// by one. A field added here is added in three places that list the fields in the same
// order: the struct, its serialize (record::field) and its deserialize (StructReader::opt,
// with the field count given to the reader).
#pragma once

#include "base/record_fwd.hpp"

namespace brevanto::prefs {

// "general": general behaviour.
struct General {
  bool operator==(const General&) const = default;
  void serialize(Sink& s) const;
  static record::Result<General> deserialize(const json::Value& v);
};

// "interface": the interface's look, language and scale.
struct Interface {
  bool operator==(const Interface&) const = default;
  void serialize(Sink& s) const;
  static record::Result<Interface> deserialize(const json::Value& v);
};

// "workspace": panel and workspace behaviour.
struct Workspace {
  bool operator==(const Workspace&) const = default;
  void serialize(Sink& s) const;
  static record::Result<Workspace> deserialize(const json::Value& v);
};

// "tools": tool behaviour.
struct Tools {
  bool operator==(const Tools&) const = default;
  void serialize(Sink& s) const;
  static record::Result<Tools> deserialize(const json::Value& v);
};

// "historyLog": the edit history log.
struct HistoryLog {
  bool operator==(const HistoryLog&) const = default;
  void serialize(Sink& s) const;
  static record::Result<HistoryLog> deserialize(const json::Value& v);
};

// "fileHandling": saving, autosave, recovery and recent files.
struct FileHandling {
  bool operator==(const FileHandling&) const = default;
  void serialize(Sink& s) const;
  static record::Result<FileHandling> deserialize(const json::Value& v);
};

// "export": quick export.
struct Export {
  bool operator==(const Export&) const = default;
  void serialize(Sink& s) const;
  static record::Result<Export> deserialize(const json::Value& v);
};

// "performance": memory, history and renderer.
struct Performance {
  bool operator==(const Performance&) const = default;
  void serialize(Sink& s) const;
  static record::Result<Performance> deserialize(const json::Value& v);
};

// "scratchDisks": the scratch disk list.
struct ScratchDisks {
  bool operator==(const ScratchDisks&) const = default;
  void serialize(Sink& s) const;
  static record::Result<ScratchDisks> deserialize(const json::Value& v);
};

// "cursors": painting and other cursors.
struct Cursors {
  bool operator==(const Cursors&) const = default;
  void serialize(Sink& s) const;
  static record::Result<Cursors> deserialize(const json::Value& v);
};

// "transparencyAndGamut": the transparency checkerboard and the gamut warning.
struct TransparencyAndGamut {
  bool operator==(const TransparencyAndGamut&) const = default;
  void serialize(Sink& s) const;
  static record::Result<TransparencyAndGamut> deserialize(const json::Value& v);
};

// "unitsAndRulers": measurement units and rulers.
struct UnitsAndRulers {
  bool operator==(const UnitsAndRulers&) const = default;
  void serialize(Sink& s) const;
  static record::Result<UnitsAndRulers> deserialize(const json::Value& v);
};

// "guidesGridAndSlices": guides, grid and slices.
struct GuidesGridAndSlices {
  bool operator==(const GuidesGridAndSlices&) const = default;
  void serialize(Sink& s) const;
  static record::Result<GuidesGridAndSlices> deserialize(const json::Value& v);
};

// "plugIns": plug-in folders.
struct PlugIns {
  bool operator==(const PlugIns&) const = default;
  void serialize(Sink& s) const;
  static record::Result<PlugIns> deserialize(const json::Value& v);
};

// "type": text editing and font display.
struct TypePrefs {
  bool operator==(const TypePrefs&) const = default;
  void serialize(Sink& s) const;
  static record::Result<TypePrefs> deserialize(const json::Value& v);
};

// "enhancedControls": trackpad and scroll-wheel controls.
struct EnhancedControls {
  bool operator==(const EnhancedControls&) const = default;
  void serialize(Sink& s) const;
  static record::Result<EnhancedControls> deserialize(const json::Value& v);
};

// "rawDefaults": camera-raw development defaults.
struct RawDefaults {
  bool operator==(const RawDefaults&) const = default;
  void serialize(Sink& s) const;
  static record::Result<RawDefaults> deserialize(const json::Value& v);
};

// "integrations": outside services.
struct Integrations {
  bool operator==(const Integrations&) const = default;
  void serialize(Sink& s) const;
  static record::Result<Integrations> deserialize(const json::Value& v);
};

// "menus": hidden and coloured menu items.
struct MenuCustomization {
  bool operator==(const MenuCustomization&) const = default;
  void serialize(Sink& s) const;
  static record::Result<MenuCustomization> deserialize(const json::Value& v);
};

// "toolbar": hidden and reordered tools of the tools bar.
struct ToolbarCustomization {
  bool operator==(const ToolbarCustomization&) const = default;
  void serialize(Sink& s) const;
  static record::Result<ToolbarCustomization> deserialize(const json::Value& v);
};

}  // namespace brevanto::prefs
