#pragma once
// The burn options and preferences as values, one field per control that holds them. The settings store reads
// and writes these; the settings window moves them to and from its controls (and those of the burn options
// dialog, the data window's speed box and the copy window's drive box).

#include <string>

namespace vantor::app {

enum class TriState { Unchecked, Checked, Grayed };

// Which store "Save settings" writes: CheckBox2 ("Text File") or CheckBox3 ("Registry").
enum class StoreChoice { None, TextFile, Registry };

struct SettingsValues {
  // Settings window; the initial values are the window's design values.
  int cbDrives = 0; // drive box index; -1 when the list is empty
  bool cJoliet = true;
  bool cBootable = false;
  std::string lblBootable; // boot image path
  bool cImportSession = false;
  std::string eSession = "0";
  bool cUnderrunProtection = true;
  bool cTestWrite = false;
  bool cShowFiles = false;
  bool cArchiveOnly = true;
  bool cQuickSaveISO = false;
  bool cOPC = false;
  TriState cPathInfo = TriState::Grayed;
  StoreChoice store = StoreChoice::TextFile;
  bool CheckBox1 = false; // explorer view: written, never read
  bool chkRemoveEmpty = false;
  bool chkEraseQuick = false;
  std::string dirTempISO;
  std::string edtSilence;
  int ColumnComboBox1 = 0; // language box index
  int sCacheSize = 2;
  bool chkAudio = false;

  // Burn options dialog.
  bool cCloseDisc = false;
  bool cEject = false;
  std::string Edit1 = "My Volume";

  // Other windows' drive and speed boxes.
  int cbSpeed = 0;
  int copyDrives = 0;

  // The current-language text (a stored language name, "" before any language routine ran).
  std::string language;
};

} // namespace vantor::app
