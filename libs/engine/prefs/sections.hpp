// The section records of the preferences: one plain record per section, each written as a
// JSON object of its fields in declaration order and read by the record reader's rules
// (an absent key keeps the field's default, an unknown key is skipped, a value of the
// wrong type refuses the whole preferences record; messages name the section as
// "struct <Type>").
//
// The sections start without fields; each gains its fields, defaults and enumerations one
// by one: a field is added to the struct and to its field list in sections.cpp (every
// field `v.opt(...)`, in declaration order), which drives writing and reading.
#pragma once

#include "base/record_fwd.hpp"

namespace brevanto::prefs {

// "general": general behaviour.
struct General {
  bool operator==(const General&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<General> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// "interface": the interface's look, language and scale.
struct Interface {
  bool operator==(const Interface&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<Interface> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// "workspace": panel and workspace behaviour.
struct Workspace {
  bool operator==(const Workspace&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<Workspace> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// "tools": tool behaviour.
struct Tools {
  bool operator==(const Tools&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<Tools> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// "historyLog": the edit history log.
struct HistoryLog {
  bool operator==(const HistoryLog&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<HistoryLog> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// "fileHandling": saving, autosave, recovery and recent files.
struct FileHandling {
  bool operator==(const FileHandling&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<FileHandling> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// "export": quick export.
struct Export {
  bool operator==(const Export&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<Export> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// "performance": memory, history and renderer.
struct Performance {
  bool operator==(const Performance&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<Performance> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// "scratchDisks": the scratch disk list.
struct ScratchDisks {
  bool operator==(const ScratchDisks&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<ScratchDisks> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// "cursors": painting and other cursors.
struct Cursors {
  bool operator==(const Cursors&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<Cursors> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// "transparencyAndGamut": the transparency checkerboard and the gamut warning.
struct TransparencyAndGamut {
  bool operator==(const TransparencyAndGamut&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<TransparencyAndGamut> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// "unitsAndRulers": measurement units and rulers.
struct UnitsAndRulers {
  bool operator==(const UnitsAndRulers&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<UnitsAndRulers> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// "guidesGridAndSlices": guides, grid and slices.
struct GuidesGridAndSlices {
  bool operator==(const GuidesGridAndSlices&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<GuidesGridAndSlices> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// "plugIns": plug-in folders.
struct PlugIns {
  bool operator==(const PlugIns&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<PlugIns> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// "type": text editing and font display.
struct TypePrefs {
  bool operator==(const TypePrefs&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<TypePrefs> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// "enhancedControls": trackpad and scroll-wheel controls.
struct EnhancedControls {
  bool operator==(const EnhancedControls&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<EnhancedControls> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// "rawDefaults": camera-raw development defaults.
struct RawDefaults {
  bool operator==(const RawDefaults&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<RawDefaults> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// "integrations": outside services.
struct Integrations {
  bool operator==(const Integrations&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<Integrations> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// "menus": hidden and coloured menu items.
struct MenuCustomization {
  bool operator==(const MenuCustomization&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<MenuCustomization> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

// "toolbar": hidden and reordered tools of the tools bar.
struct ToolbarCustomization {
  bool operator==(const ToolbarCustomization&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<ToolbarCustomization> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
};

}  // namespace brevanto::prefs
