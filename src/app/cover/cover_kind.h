#pragma once
// The four cover kinds: their keys, canvas sizes in pixels and printed sizes in millimetres.

#include <QSize>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

namespace vantor::app {

enum class CoverKind { CdFront, CdBack, DvdFront, CdDvd };

struct CoverKindInfo {
  CoverKind kind;
  const char* key;      // "CDFRONT", the process-wide text key
  const char* option;   // "cd-front", as the command line names it
  const char* button;   // the tool bar button's objectName
  QSize canvas;         // pixels; the canvas keeps exactly this size
  QSizeF printed;       // millimetres
  const char* database; // the cover database file of the kind
};

const std::array<CoverKindInfo, 4>& coverKinds();
const CoverKindInfo& kindInfo(CoverKind kind);
std::optional<CoverKind> kindFromOption(const QString& option);

} // namespace vantor::app
