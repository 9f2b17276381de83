/*
 * Holds the single static table of stored settings and serves it through spans. settingRows gives
 * the rows, registryWriteOrder gives the order in which saves write registry values, and
 * defaultSettingsLines builds the default Settings.dat lines from each row's line default.
 */
#include "app/options/settings_table.h"

namespace vantor::app {

namespace {

using V = SettingsValues;
using RT = RegistryType;
using S = Special;

// Row order is the order in which missing registry values are created. A line of -1 keeps a value
// out of the file, and an empty registry name keeps it out of the registry. The two defaults can
// differ; for example, CACHE starts at 8 in a new key but at 16 in the file.
const SettingRow kRows[] = {
    {&V::cJoliet, S::None, "JOLIET", RT::String, "TRUE", 2, "Checked"},
    {&V::cCloseDisc, S::None, "CLOSEDISC", RT::String, "TRUE", 10, "Checked"},
    {&V::cImportSession, S::None, "IMPORT", RT::String, "FALSE", 4, "Unchecked"},
    {&V::cUnderrunProtection, S::None, "UNDERRUN", RT::String, "TRUE", 5, "Checked"},
    {&V::cTestWrite, S::None, "TESTWRITE", RT::String, "FALSE", 6, "Unchecked"},
    {&V::cEject, S::None, "EJECT", RT::String, "TRUE", 7, "Checked"},
    {&V::cShowFiles, S::None, "SHOWFILES", RT::String, "FALSE", 8, "Unchecked"},
    {std::monostate{}, S::Store, "SAVE", RT::String, "CheckBox3", kStoreLine, "checkbox2"},
    {&V::CheckBox1, S::None, "EXPLORER", RT::String, "FALSE", -1, ""},
    {&V::cArchiveOnly, S::None, "ARCHIVE", RT::String, "FALSE", 9, "Unchecked"},
    {&V::cBootable, S::None, "BOOTABLE", RT::String, "FALSE", 3, "Unchecked"},
    {&V::cQuickSaveISO, S::None, "QUICKSAVE", RT::String, "TRUE", 11, "Unchecked"},
    {&V::cOPC, S::None, "OPC", RT::String, "TRUE", 12, "Checked"},
    {&V::edtSilence, S::None, "SILENCE", RT::Integer, "450", 17, "450"},
    {&V::sCacheSize, S::None, "CACHE", RT::Integer, "8", 19, "16"},
    {&V::Edit1, S::None, "VOLUME", RT::String, "MyVolume", 15, "MyVolume"},
    {&V::cPathInfo, S::None, "SAVEPATH", RT::String, "Checked", 16, "Checked"},
    {&V::cbDrives, S::None, "DRIVE", RT::Integer, "0", 0, "1"},
    {std::monostate{}, S::CreatedOnly, "DRIVES", RT::Integer, "0", -1, ""},
    {std::monostate{}, S::Language, "LANGUAGE", RT::String, "English", kLanguageNumberLine, "0"},
    {&V::eSession, S::None, "SESSION", RT::String, "-1", 14, "-1"},
    {&V::dirTempISO, S::None, "CLONE", RT::String, "", kTempFolderLine, "vg"},
    {&V::chkAudio, S::None, "AUDIO", RT::String, "FALSE", 20, "Unchecked"},
    {&V::chkRemoveEmpty, S::None, "REMOVE", RT::String, "FALSE", 25, "Unchecked"},
    {&V::chkEraseQuick, S::None, "ERASE", RT::String, "TRUE", 26, "Checked"},
    // The boot image path, so that a restored "Bootable" has its image. Files written before it was kept
    // hold "Unchecked" on this otherwise unused line, which reads as no path.
    {&V::lblBootable, S::None, "BOOTIMAGE", RT::String, "", 13, ""},
    // Lines only the text file holds.
    {&V::cbSpeed, S::None, "", RT::None, "", 1, "0"},
    {&V::ColumnComboBox1, S::None, "", RT::None, "", 18, "1"},
    {&V::copyDrives, S::None, "", RT::None, "", 22, "1"},
};

// DRIVES is not in this list, so a save never rewrites it. It is only created with its default
// when missing. SAVE sits between OPC and AUDIO here, unlike its place in the table.
const std::string_view kWriteOrder[] = {
    "JOLIET",   "CLOSEDISC", "IMPORT", "UNDERRUN", "TESTWRITE", "EJECT",   "SHOWFILES", "EXPLORER", "ARCHIVE",
    "BOOTABLE", "QUICKSAVE", "OPC",    "SAVE",     "AUDIO",     "REMOVE",  "ERASE",     "CLONE",    "SILENCE",
    "CACHE",    "DRIVE",     "VOLUME", "LANGUAGE", "SAVEPATH",  "SESSION", "BOOTIMAGE",
};

} // namespace

std::span<const SettingRow> settingRows() { return kRows; }

std::span<const std::string_view> registryWriteOrder() { return kWriteOrder; }

std::array<std::string, kSettingsLines> defaultSettingsLines() {
  std::array<std::string, kSettingsLines> lines;
  for (const auto &row : kRows)
    if (row.line >= 0) lines[static_cast<std::size_t>(row.line)] = std::string(row.lineDefault);
  return lines;
}

} // namespace vantor::app
