/*
 * Holds the fixed table of the four cover kinds in CoverKind order; kindInfo() indexes it by enum
 * value and kindFromOption() scans it for a command-line name.
 */
#include "app/cover/cover_kind.h"

namespace vantor::app {

const std::array<CoverKindInfo, 4>& coverKinds() {
  // The disc label is printed as a round label of the common 118 mm sheet size.
  static const std::array<CoverKindInfo, 4> kinds = {{
      {CoverKind::CdFront, "CDFRONT", "cd-front", "btnCDFront", {340, 340}, {120.12, 120.12}, "covers.db"},
      {CoverKind::CdBack, "CDBACK", "cd-back", "btnCDBack", {425, 333}, {150.02, 117.47}, "covers.db"},
      {CoverKind::DvdFront,
       "DVDFRONT",
       "dvd-front",
       "btnDVDFront",
       {768, 516},
       {273.00, 183.09},
       "dvdcover.db"},
      {CoverKind::CdDvd, "CDDVD", "disc-label", "btnCDDVD", {340, 340}, {118.0, 118.0}, "covers.db"},
  }};
  return kinds;
}

const CoverKindInfo& kindInfo(CoverKind kind) { return coverKinds()[static_cast<size_t>(kind)]; }

std::optional<CoverKind> kindFromOption(const QString& option) {
  for (const auto& info : coverKinds()) {
    // The match is exact and case-sensitive, so "CD-FRONT" gives nullopt.
    if (option == QLatin1String(info.option)) {
      return info.kind;
    }
  }
  return std::nullopt;
}

} // namespace vantor::app
