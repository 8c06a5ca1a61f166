// The History Log, File Handling and Export sections of the preferences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/prefs/section_decl.hpp"

namespace brevanto::prefs {

enum class LogDestination : std::uint8_t { Metadata, TextFile, Both };
enum class LogDetail : std::uint8_t { SessionsOnly, Concise, Detailed };
// A feature's setting that could ask the user; nothing asks, "ask" acts as "always".
enum class Ask : std::uint8_t { Always, Never, Ask };

// "historyLog": the plain-text log of the session's command journal.
struct HistoryLog {
  bool enabled = false;
  LogDestination destination = LogDestination::Metadata;
  std::string file_path;  // empty: no file is written
  LogDetail detail = LogDetail::Concise;

  BREVANTO_PREFS_RECORD(HistoryLog)
};

// "fileHandling": saving, autosave, recovery and recent files.
struct FileHandling {
  Ask image_previews = Ask::Always;
  bool lowercase_extension = true;
  bool save_in_background = true;  // stored only
  bool autosave = true;
  std::uint32_t autosave_minutes = 10;  // 1..240 when set; 0 from a file acts as 1
  bool recover_on_launch = true;
  bool ignore_exif_profile_tag = false;
  bool ask_before_saving_layered_tiff = true;
  Ask maximize_psd_compatibility = Ask::Always;  // stored only
  std::uint32_t rasterize_svg_groups_deeper_than = 100;  // above 100 from a file acts as 100
  std::uint32_t recent_file_count = 20;                  // above 100 from a file acts as 100
  std::vector<std::string> recent_files;                 // most recent first

  BREVANTO_PREFS_RECORD(FileHandling)
};

enum class QuickExportFormat : std::uint8_t { Png, Jpg, Gif, Webp };
enum class ExportLocation : std::uint8_t { Ask, SameFolder };
enum class ExportMetadata : std::uint8_t { None, Copyright, All };

// "export": Quick Export and the starting values of Export As.
struct Export {
  QuickExportFormat quick_export_format = QuickExportFormat::Png;
  ExportLocation quick_export_location = ExportLocation::Ask;
  std::uint32_t jpeg_quality = 85;
  bool webp_lossless = true;
  std::uint32_t webp_quality = 85;
  ExportMetadata metadata = ExportMetadata::Copyright;
  bool convert_to_srgb = true;

  BREVANTO_PREFS_RECORD(Export)
};

}  // namespace brevanto::prefs

namespace brevanto::record {

template <>
struct EnumInfo<prefs::LogDestination> {
  static constexpr std::string_view type_name = "LogDestination";
  static constexpr std::array<EnumEntry, 3> entries{
      {{"metadata", ""}, {"textFile", ""}, {"both", ""}}};
};
template <>
struct EnumInfo<prefs::LogDetail> {
  static constexpr std::string_view type_name = "LogDetail";
  static constexpr std::array<EnumEntry, 3> entries{
      {{"sessionsOnly", ""}, {"concise", ""}, {"detailed", ""}}};
};
template <>
struct EnumInfo<prefs::Ask> {
  static constexpr std::string_view type_name = "Ask";
  static constexpr std::array<EnumEntry, 3> entries{{{"always", ""}, {"never", ""}, {"ask", ""}}};
};
template <>
struct EnumInfo<prefs::QuickExportFormat> {
  static constexpr std::string_view type_name = "QuickExportFormat";
  static constexpr std::array<EnumEntry, 4> entries{
      {{"png", ""}, {"jpg", ""}, {"gif", ""}, {"webp", ""}}};
};
template <>
struct EnumInfo<prefs::ExportLocation> {
  static constexpr std::string_view type_name = "ExportLocation";
  static constexpr std::array<EnumEntry, 2> entries{{{"ask", ""}, {"sameFolder", ""}}};
};
template <>
struct EnumInfo<prefs::ExportMetadata> {
  static constexpr std::string_view type_name = "ExportMetadata";
  static constexpr std::array<EnumEntry, 3> entries{
      {{"none", ""}, {"copyright", ""}, {"all", ""}}};
};

}  // namespace brevanto::record
