/*
 * Maps a control's object name to the English right-click help text shown for that burn option.
 * The texts sit in one constant table of name and text pairs inside an unnamed namespace, so
 * nothing outside this file can reach them except through settingsHelpText. A lookup walks the
 * table from the top and returns the text of the first entry whose name matches exactly. The
 * returned views point into string literals with static storage, so callers may keep them for as
 * long as the program runs.
 */
#include "app/settings/help_texts.h"

#include <utility>

namespace vantor::app {

namespace {

// One pair per control: the first element is the control's object name, which is the key
// settingsHelpText compares against, and the second is the text shown. The table has no order
// beyond the listing, and no entry is removed or added at run time. If a name appeared twice, the
// later entry would never be found. A control missing here gets the empty view.
const std::pair<std::string_view, std::string_view> kHelp[] = {
    {"cJoliet", "This property is used to set Joliet Support to the CD.\n"
                "If it is set to True the CD shall include Joliet filenames\n"
                "(also called Long file names). Joliet file names can be up\n"
                "to 64 characters including the extension. If this property\n"
                "is set to false, only an ISO9660 filenames and volume label\n"
                "will be written."},
    {"cBootable", "If it is set to True then you have to\n"
                  "set this Property to your Bootable Image path.\n"
                  "The CD/DVD burned will then be bootable."},
    {"cImportSession", "This method is used to specify the session number\n"
                       "to import from the available sessions on the media.\n"
                       "Default value of SessionToImport is 0 (Means do not import session)\n"
                       "and -1 for import last session."},
    {"cUnderrunProtection",
     "This property is used to set the Underrun Protection (if supported by target physical device).\n"
     " Setting UnderrunProtection to True will enables Burn-Proof mode\n"
     "for buffer under-run protected recording."},
    {"cTestWrite", "The test write mode will simulate the writing activity on the drive,\n"
                   "except the laser will never be turned on and the disc will remain unwritten."},
    {"cEject", "This property is used to let the burner\n"
               "know if it is supposed to eject the media after a burning\n"
               "session is finished. If it is checked the media will be ejected."},
    {"cShowFiles", "This property is used when you want to take a look at.\n"
                   "The files you have selected for burning, before starting\n"
                   "the burn process. This way you will get a prewiev of the CD/DVD\n"
                   "layout."},
    {"cCloseDisc", "This property should be used with caution.\n"
                   " This property is used to Close the media in the device.\n"
                   "After a FinalizeDisc property has been set to True on a media,\n"
                   "no more data can be written to the media, even if there is\n"
                   "free space available on the media."},
    {"cQuickSaveISO", "This property should always be set to True(checked)."},
    {"cOPC",
     "Performing OPC is a special technique used in newer cd recorders for\n"
     "monitoring and maintaining the quality of the disc writing and ensuring the accuracy and\n"
     "of all the mark and lands lengths across the disk.\n"
     "The term Performing OPC actually describes a general process which is also known by\n"
     "several trade names including \"Dynamic Power Control (DPC)\" and \"Direct Read During Write "
     "(DRDW)\".\n"
     "There may be differences in execution which give some of these implementations competitive advantages "
     "over others."},
    {"CheckBox2", "Checking this property will make the program.\n"
                  "delete the registry keys for this program, and rather save.\n"
                  "the settings to a text file."},
    {"CheckBox3", "Checking this property will make the program.\n"
                  "delete the text file setting (if it exists) for this program,\n"
                  "and rather save the settings to Registry."},
    {"Edit1", "This is where you write down the name (label) of the media\n"
              "you are going to create."},
    {"Label14", "Please see the Online help for more information.\n"
                "about the settings for this item"},
    {"cPathInfo", "Please see the Online help for more information.\n"
                  "about the settings for this item"},
    {"edtSilence", "If you want to add some silence between the recorded tracks\n"
                   "on the cd, you must enter the ammount of time in this field. Pay attension that\n"
                   "the time value is given in milli seconds."},
    {"GroupBox4", "This property is used to give a basic level of Under-Run Protection using\n"
                  "software buffers. The data to be burnt is kept in the system RAM before it gets burnt\n"
                  "to the disc. This property is used to set (specify) the size of the software buffer\n"
                  "or to get (read) the current size of the software buffer.\n"
                  "For CD burning a value of 8 is normal, and for DVD burning 32"},
    {"dirTempISO", "In this field you must select where the temporary folder,\n"
                   "for CD/DVD cloning should be. NB! Make sure it is enough free space for the\n"
                   "copying."},
};

} // namespace

// A linear scan is enough for a table of this size, and no map has to be built or kept at
// start-up.
std::string_view settingsHelpText(std::string_view control) {
  // The comparison is exact and case-sensitive: "cjoliet" would not match "cJoliet", and a name
  // with surrounding spaces matches nothing.
  for (const auto &[name, text] : kHelp)
    if (name == control) return text;
  // The default-constructed view has size zero, so callers test empty() to tell a control with no
  // help from one that has some.
  return {};
}

} // namespace vantor::app
