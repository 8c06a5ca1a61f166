// Stored forms of the preference sections: each writes its fields in declaration order
// and reads them through one StructReader, every field optional.
#include "engine/prefs/sections.hpp"

#include <utility>

#include "base/record.hpp"

namespace brevanto::prefs {

// ---- General -----------------------------------------------------------------------------

void General::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<General> General::deserialize(const json::Value& v) {
  General out;
  record::StructReader r(v, "General", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- Interface ---------------------------------------------------------------------------

void Interface::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<Interface> Interface::deserialize(const json::Value& v) {
  Interface out;
  record::StructReader r(v, "Interface", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- Workspace ---------------------------------------------------------------------------

void Workspace::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<Workspace> Workspace::deserialize(const json::Value& v) {
  Workspace out;
  record::StructReader r(v, "Workspace", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- Tools -------------------------------------------------------------------------------

void Tools::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<Tools> Tools::deserialize(const json::Value& v) {
  Tools out;
  record::StructReader r(v, "Tools", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- HistoryLog --------------------------------------------------------------------------

void HistoryLog::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<HistoryLog> HistoryLog::deserialize(const json::Value& v) {
  HistoryLog out;
  record::StructReader r(v, "HistoryLog", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- FileHandling ------------------------------------------------------------------------

void FileHandling::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<FileHandling> FileHandling::deserialize(const json::Value& v) {
  FileHandling out;
  record::StructReader r(v, "FileHandling", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- Export ------------------------------------------------------------------------------

void Export::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<Export> Export::deserialize(const json::Value& v) {
  Export out;
  record::StructReader r(v, "Export", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- Performance -------------------------------------------------------------------------

void Performance::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<Performance> Performance::deserialize(const json::Value& v) {
  Performance out;
  record::StructReader r(v, "Performance", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- ScratchDisks ------------------------------------------------------------------------

void ScratchDisks::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<ScratchDisks> ScratchDisks::deserialize(const json::Value& v) {
  ScratchDisks out;
  record::StructReader r(v, "ScratchDisks", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- Cursors -----------------------------------------------------------------------------

void Cursors::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<Cursors> Cursors::deserialize(const json::Value& v) {
  Cursors out;
  record::StructReader r(v, "Cursors", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- TransparencyAndGamut ----------------------------------------------------------------

void TransparencyAndGamut::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<TransparencyAndGamut> TransparencyAndGamut::deserialize(const json::Value& v) {
  TransparencyAndGamut out;
  record::StructReader r(v, "TransparencyAndGamut", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- UnitsAndRulers ----------------------------------------------------------------------

void UnitsAndRulers::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<UnitsAndRulers> UnitsAndRulers::deserialize(const json::Value& v) {
  UnitsAndRulers out;
  record::StructReader r(v, "UnitsAndRulers", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- GuidesGridAndSlices -----------------------------------------------------------------

void GuidesGridAndSlices::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<GuidesGridAndSlices> GuidesGridAndSlices::deserialize(const json::Value& v) {
  GuidesGridAndSlices out;
  record::StructReader r(v, "GuidesGridAndSlices", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- PlugIns -----------------------------------------------------------------------------

void PlugIns::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<PlugIns> PlugIns::deserialize(const json::Value& v) {
  PlugIns out;
  record::StructReader r(v, "PlugIns", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- TypePrefs ---------------------------------------------------------------------------

void TypePrefs::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<TypePrefs> TypePrefs::deserialize(const json::Value& v) {
  TypePrefs out;
  record::StructReader r(v, "TypePrefs", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- EnhancedControls --------------------------------------------------------------------

void EnhancedControls::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<EnhancedControls> EnhancedControls::deserialize(const json::Value& v) {
  EnhancedControls out;
  record::StructReader r(v, "EnhancedControls", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- RawDefaults -------------------------------------------------------------------------

void RawDefaults::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<RawDefaults> RawDefaults::deserialize(const json::Value& v) {
  RawDefaults out;
  record::StructReader r(v, "RawDefaults", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- Integrations ------------------------------------------------------------------------

void Integrations::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<Integrations> Integrations::deserialize(const json::Value& v) {
  Integrations out;
  record::StructReader r(v, "Integrations", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- MenuCustomization -------------------------------------------------------------------

void MenuCustomization::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<MenuCustomization> MenuCustomization::deserialize(const json::Value& v) {
  MenuCustomization out;
  record::StructReader r(v, "MenuCustomization", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// ---- ToolbarCustomization ----------------------------------------------------------------

void ToolbarCustomization::serialize(Sink& s) const {
  s.begin_object();
  s.end_object();
}

record::Result<ToolbarCustomization> ToolbarCustomization::deserialize(const json::Value& v) {
  ToolbarCustomization out;
  record::StructReader r(v, "ToolbarCustomization", 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
}

}  // namespace brevanto::prefs
