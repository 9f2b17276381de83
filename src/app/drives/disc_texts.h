#pragma once
// The words every window uses for a disc's status, in the current language: its state, its
// sizes, and the notices of a disc coming and going. Taken when shown, so a window that
// shows them again after a language change speaks the new language.

#include <QString>

#include <cstdint>

namespace vantor::app {

// "Disc Status unknown", "Disc Closed/Finalized" or "Disc is Open".
QString discStateText(int16_t state);
// Blocks of 2,048 bytes as "#,##0.00 MB".
QString megabytesText(uint64_t blocks);
// A run-time text of the disc status ("rt.noDisc", "rt.discInserted", "rt.ready", ...).
QString discText(const char* key);

} // namespace vantor::app
