// MODE SENSE(10) and MODE SELECT(10): the write parameters page (05h), the capabilities and
// mechanical status page (2Ah) and, when configured, page 30h.

#include "vbus/mmc.h"
#include "vbus/writer.h"

#include <algorithm>

namespace vantor::vbus {

namespace {
constexpr uint8_t kPageWriteParameters = 0x05;
constexpr uint8_t kPageCapabilities = 0x2A;
constexpr uint8_t kPage30 = 0x30;
constexpr uint8_t kAllPages = 0x3F;

enum PageControl : uint8_t { Current = 0, Changeable = 1, Default = 2, Saved = 3 };

// Bits of page 05h the host may change; reserved bits stay zero.
constexpr std::array<uint8_t, Writer::kPage05Length> kPage05Changeable = [] {
  std::array<uint8_t, Writer::kPage05Length> m{};
  m[2] = 0x7F;                                        // BUFE, LS_V, test write, write type
  m[3] = 0xFF;                                        // multi-session, FP, copy, track mode
  m[4] = 0x0F;                                        // data block type
  m[5] = 0xFF;                                        // link size
  m[7] = 0x3F;                                        // host application code
  m[8] = 0xFF;                                        // session format
  for (size_t i = 10; i < m.size(); ++i) m[i] = 0xFF; // packet size, pause, MCN, ISRC, subheader
  return m;
}();

bool validDataBlockType(uint8_t t) { return t <= 3 || (t >= 8 && t <= 13); }
} // namespace

std::vector<uint8_t> Writer::modePage(uint8_t code, uint8_t control) const {
  if (code == kPageWriteParameters) {
    if (control == Changeable) {
      std::vector<uint8_t> p(kPage05Changeable.begin(), kPage05Changeable.end());
      p[0] = code;
      p[1] = kPage05Length - 2;
      return p;
    }
    if (control == Default) {
      std::vector<uint8_t> p(kPage05Length, 0);
      p[0] = code;
      p[1] = kPage05Length - 2;
      p[2] = 0x01;
      p[3] = 0x04;
      p[4] = 0x08;
      p[15] = 150;
      return p;
    }
    return std::vector<uint8_t>(page05_.begin(), page05_.end());
  }
  if (code == kPageCapabilities) {
    auto speeds = writeSpeeds();
    std::vector<uint8_t> p(32 + 4 * speeds.size(), 0);
    p[0] = code;
    p[1] = static_cast<uint8_t>(p.size() - 2);
    if (control == Changeable) return p;
    bool anyCd = false, cdR = false, cdRw = false, dvd = false, dvdR = false, dvdRam = false;
    for (const auto& k : allMediumKinds()) {
      if (!supports(k.kind)) continue;
      anyCd |= k.cd;
      cdR |= k.profile == profile::CdR;
      cdRw |= k.profile == profile::CdRw;
      dvd |= !k.cd && !isBluRay(k.kind);
      dvdR |= k.kind == MediumKind::DvdR || k.kind == MediumKind::DvdRw;
      dvdRam |= k.kind == MediumKind::DvdRam;
    }
    bool test = config().getInt("test-write", 1) != 0;
    p[2] =
        static_cast<uint8_t>((anyCd ? 0x07 : 0) | (dvd ? 0x08 : 0) | (dvdR ? 0x10 : 0) | (dvdRam ? 0x20 : 0));
    p[3] = static_cast<uint8_t>((cdR ? 0x01 : 0) | (cdRw ? 0x02 : 0) | (test ? 0x04 : 0) | (dvdR ? 0x10 : 0) |
                                (dvdRam ? 0x20 : 0));
    p[4] = 0xF1; // BUF, multi-session, Mode 2 Form 2 and Form 1, audio play
    p[5] = 0x13; // C2 pointers, CD-DA stream accurate, CD-DA commands
    p[6] = static_cast<uint8_t>(0x20 | 0x08 | 0x01 | (store_.state().locked ? 0x02 : 0)); // tray, eject, lock
    std::span<uint8_t> s(p);
    putBe16(s, 8, static_cast<uint16_t>(maxReadSpeed()));
    putBe16(s, 10, 256);
    putBe16(s, 12, static_cast<uint16_t>(std::min<uint32_t>(buffer_.size() / 1024, 0xFFFF)));
    putBe16(s, 14, static_cast<uint16_t>(control == Default ? maxReadSpeed() : currentReadSpeed()));
    uint32_t maxWrite = speeds.empty() ? 0 : speeds.front();
    uint32_t curWrite = control == Default ? maxWrite : currentWriteSpeed();
    // The page's fields hold 16 bits: a BD speed above them shows as FFFFh, as on real
    // writers (GET PERFORMANCE tells the whole figure).
    const auto field = [](uint32_t kbs) { return static_cast<uint16_t>(std::min<uint32_t>(kbs, 0xFFFF)); };
    putBe16(s, 18, field(maxWrite));
    putBe16(s, 20, field(curWrite));
    putBe16(s, 22, 1); // copy management revision
    putBe16(s, 28, field(curWrite));
    putBe16(s, 30, static_cast<uint16_t>(speeds.size()));
    for (size_t i = 0; i < speeds.size(); ++i) putBe16(s, 32 + 4 * i + 2, field(speeds[i]));
    return p;
  }
  if (code == kPage30 && config().getInt("page30", 0)) {
    std::vector<uint8_t> p(16, 0);
    p[0] = code;
    p[1] = 14;
    return p;
  }
  return {};
}

Reply Writer::modeSense(const Command& c) {
  uint8_t control = c.cdb[2] >> 6;
  uint8_t code = c.cdb[2] & 0x3F;
  uint8_t subpage = c.cdb[3];
  uint16_t allocation = be16(c.cdb, 7);
  if (control == Saved) return Reply::check(sense::SavingParametersNotSupported);
  if (subpage != 0 && !(code == kAllPages && subpage == 0xFF)) return Reply::check(sense::InvalidFieldInCdb);
  std::vector<uint8_t> out(8, 0);
  if (code == kAllPages) {
    for (uint8_t p : {kPageWriteParameters, kPageCapabilities, kPage30}) {
      auto bytes = modePage(p, control);
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
  } else {
    auto bytes = modePage(code, control);
    if (bytes.empty()) return Reply::check(sense::InvalidFieldInCdb);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  putBe16(out, 0, static_cast<uint16_t>(out.size() - 2));
  return dataIn(c, out, allocation);
}

Reply Writer::modeSelect(const Command& c) {
  bool savePages = c.cdb[1] & 0x01;
  uint16_t length = be16(c.cdb, 7);
  if (savePages) return Reply::check(sense::InvalidFieldInCdb);
  if (length == 0) return Reply::good();
  if (length < 8 || c.data.size() < length) return Reply::check(sense::ParameterListLengthError);
  std::span<const uint8_t> d = c.data.first(length);
  size_t at = 8 + be16(d, 6); // past the header and any block descriptors
  auto page05 = page05_;
  while (at < d.size()) {
    if (at + 2 > d.size()) return Reply::check(sense::ParameterListLengthError);
    uint8_t code = d[at] & 0x3F;
    size_t len = d[at + 1];
    if (at + 2 + len > d.size()) return Reply::check(sense::ParameterListLengthError);
    auto page = d.subspan(at, len + 2);
    if (code == kPageWriteParameters) {
      if (len != 0x32 && len != 0x36) return Reply::check(sense::InvalidFieldInParameterList);
      for (size_t i = 2; i < kPage05Length; ++i)
        page05[i] =
            static_cast<uint8_t>((page05[i] & ~kPage05Changeable[i]) | (page[i] & kPage05Changeable[i]));
      uint8_t type = page05[2] & 0x0F;
      uint8_t multi = page05[3] >> 6;
      // A drive without session at once (sao=0) refuses write type 2.
      if (type > 4 || multi == 2 || !validDataBlockType(page05[4] & 0x0F) ||
          (type == 2 && config().getInt("sao", 1) == 0))
        return Reply::check(sense::InvalidFieldInParameterList);
    } else {
      // Pages without changeable fields: accepted only when sent back unchanged.
      auto current = modePage(code, Current);
      if (current.empty() || current.size() != page.size() ||
          !std::equal(page.begin() + 2, page.end(), current.begin() + 2))
        return Reply::check(sense::InvalidFieldInParameterList);
    }
    at += len + 2;
  }
  page05_ = page05;
  return Reply::good();
}

} // namespace vantor::vbus
