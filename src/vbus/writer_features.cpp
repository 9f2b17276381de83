// GET CONFIGURATION: the profile list and the features of a multi-format writer, each
// current when the medium in the drive uses it.

#include "vbus/mmc.h"
#include "vbus/writer.h"

#include <algorithm>

namespace vantor::vbus {

namespace {

struct Feature {
  uint16_t code;
  uint8_t version;
  bool persistent;
  bool current;
  std::vector<uint8_t> data; // the feature dependent bytes (4 onwards)
};

bool has(const std::vector<uint16_t>& v, uint16_t p) { return std::find(v.begin(), v.end(), p) != v.end(); }
bool hasAny(const std::vector<uint16_t>& v, std::initializer_list<uint16_t> ps) {
  for (auto p : ps)
    if (has(v, p)) return true;
  return false;
}

constexpr std::initializer_list<uint16_t> kCdProfiles = {profile::CdRom, profile::CdR, profile::CdRw};
constexpr std::initializer_list<uint16_t> kDvdProfiles = {profile::DvdRom,          profile::DvdRSequential,
                                                          profile::DvdRam,          profile::DvdRwRestricted,
                                                          profile::DvdRwSequential, profile::DvdPlusRw,
                                                          profile::DvdPlusR,        profile::DvdPlusRDl};

bool in(uint16_t p, std::initializer_list<uint16_t> ps) {
  return std::find(ps.begin(), ps.end(), p) != ps.end();
}

} // namespace

Reply Writer::getConfiguration(const Command& c) {
  uint8_t rt = c.cdb[1] & 0x03;
  uint16_t startingFeature = be16(c.cdb, 2);
  uint16_t allocation = be16(c.cdb, 7);
  if (rt == 3) return Reply::check(sense::InvalidFieldInCdb);

  const auto& st = store_.state();
  const bool present = st.mediumPresent() && supports(st.medium->kind);
  const uint16_t cur = present ? st.medium->currentProfile() : profile::None;
  const auto profiles = supportedProfiles();
  const bool writeTest = config().getInt("test-write", 1) != 0;
  const uint8_t bufBit = 0x40; // buffer underrun free recording

  std::vector<Feature> fs;
  // 0000h Profile List, highest profile first.
  {
    std::vector<uint8_t> d;
    for (uint16_t p : profiles) {
      d.push_back(static_cast<uint8_t>(p >> 8));
      d.push_back(static_cast<uint8_t>(p));
      d.push_back(p == cur ? 0x01 : 0x00);
      d.push_back(0);
    }
    fs.push_back({0x0000, 0, true, true, d});
  }
  // 0001h Core: physical interface 00000001h (SCSI family), DBE.
  fs.push_back({0x0001, 2, true, true, {0, 0, 0, 1, 0x01, 0, 0, 0}});
  // 0002h Morphing: operational change requests are reported; synchronous GESN.
  fs.push_back({0x0002, 1, true, true, {0x02, 0, 0, 0}});
  // 0003h Removable Medium: tray loading mechanism (001b), eject, prevent jumper absent, lock.
  fs.push_back({0x0003, 0, true, true, {0x20 | 0x08 | 0x01, 0, 0, 0}});
  // 0010h Random Readable: 2,048-byte blocks, blocking 1 on CD, 16 on DVD, 32 on BD.
  {
    uint16_t blocking = present ? static_cast<uint16_t>(st.medium->blockUnit()) : 1;
    fs.push_back(
        {0x0010,
         0,
         false,
         present,
         {0, 0, 0x08, 0, static_cast<uint8_t>(blocking >> 8), static_cast<uint8_t>(blocking), 0x00, 0}});
  }
  if (hasAny(profiles, kCdProfiles)) {
    // 001Dh Multi-Read, 001Eh CD Read (C2 pointers, no CD-Text), current with a CD.
    bool cd = in(cur, kCdProfiles);
    fs.push_back({0x001D, 0, false, cd, {}});
    fs.push_back({0x001E, 2, false, cd, {0x02, 0, 0, 0}});
  }
  if (hasAny(profiles, kDvdProfiles)) fs.push_back({0x001F, 1, false, in(cur, kDvdProfiles), {0, 0, 0, 0}});
  // 0020h Random Writable: DVD-RAM, formatted DVD+RW and BD-RE.
  if (hasAny(profiles, {profile::DvdRam, profile::DvdPlusRw, profile::BdRe})) {
    bool on = present && (cur == profile::DvdRam ||
                          ((cur == profile::DvdPlusRw || cur == profile::BdRe) && st.medium->formatted));
    uint32_t last = on ? st.medium->capacity - 1 : 0;
    uint8_t blocking = on ? static_cast<uint8_t>(st.medium->blockUnit()) : 16;
    fs.push_back(
        {0x0020,
         1,
         false,
         on,
         {static_cast<uint8_t>(last >> 24), static_cast<uint8_t>(last >> 16), static_cast<uint8_t>(last >> 8),
          static_cast<uint8_t>(last), 0, 0, 0x08, 0, 0, blocking, 0x00, 0}});
  }
  // 0021h Incremental Streaming Writable: data block types 0 (raw audio), 8 (Mode 1),
  // 10 (Mode 2 Form 1); BUF; one link size (CD 7, DVD 16).
  if (hasAny(profiles, {profile::CdR, profile::CdRw, profile::DvdRSequential, profile::DvdRwSequential})) {
    bool on = in(cur, {profile::CdR, profile::CdRw, profile::DvdRSequential, profile::DvdRwSequential});
    uint8_t link = in(cur, kCdProfiles) || !present ? 7 : 16;
    fs.push_back({0x0021, 1, false, on, {0x05, 0x01, 0x01, 0x01, link, 0, 0, 0}});
  }
  // 0023h Formattable: DVD+RW, DVD-RW, DVD-RAM, BD-RE and BD-R; for BD the format types
  // offered: full and quick certification (Cert, QCert), 31h without spare areas (RENoSA).
  if (hasAny(profiles, {profile::DvdPlusRw, profile::DvdRwSequential, profile::DvdRam, profile::BdRe,
                        profile::BdRSrm})) {
    bool bd = hasAny(profiles, {profile::BdRe, profile::BdRSrm});
    fs.push_back({0x0023,
                  1,
                  false,
                  in(cur, {profile::DvdPlusRw, profile::DvdRwSequential, profile::DvdRwRestricted,
                           profile::DvdRam, profile::BdRe, profile::BdRSrm}),
                  {static_cast<uint8_t>(bd ? 0x08 | 0x04 | 0x01 : 0), 0, 0, 0, 0, 0, 0, 0}});
  }
  // 0024h Hardware Defect Management: DVD-RAM and BD-RE, with spare areas (SSA).
  if (hasAny(profiles, {profile::DvdRam, profile::BdRe}))
    fs.push_back({0x0024, 1, false, cur == profile::DvdRam || cur == profile::BdRe, {0x80, 0, 0, 0}});
  if (has(profiles, profile::DvdRwRestricted)) {
    // 0026h Restricted Overwrite, 002Ch Rigid Restricted Overwrite (intermediate, blank).
    fs.push_back({0x0026, 0, false, cur == profile::DvdRwRestricted, {}});
    fs.push_back({0x002C, 1, false, cur == profile::DvdRwRestricted, {0x03, 0, 0, 0}});
  }
  // 002Ah DVD+RW: write; close only.
  if (has(profiles, profile::DvdPlusRw))
    fs.push_back({0x002A, 1, false, cur == profile::DvdPlusRw, {0x01, 0x01, 0, 0}});
  // 002Bh DVD+R: write.
  if (has(profiles, profile::DvdPlusR))
    fs.push_back({0x002B, 0, false, cur == profile::DvdPlusR, {0x01, 0, 0, 0}});
  if (hasAny(profiles, {profile::CdR, profile::CdRw})) {
    bool on = in(cur, {profile::CdR, profile::CdRw});
    uint8_t test = writeTest ? 0x04 : 0x00;
    // 002Dh CD Track at Once: BUF, test write, CD-RW; data types 0 (audio), 8, 10.
    fs.push_back({0x002D, 2, false, on, {static_cast<uint8_t>(bufBit | test | 0x02), 0, 0x05, 0x01}});
    // 002Eh CD Mastering: BUF, SAO, test write, CD-RW; cue sheet up to 64 KiB. Not there
    // on a drive configured without session at once (sao=0).
    if (config().getInt("sao", 1) != 0)
      fs.push_back(
          {0x002E, 0, false, on, {static_cast<uint8_t>(bufBit | 0x20 | test | 0x02), 0x01, 0x00, 0x00}});
  }
  // 002Fh DVD-R/-RW Write: BUF, test write, DVD-RW.
  if (hasAny(profiles, {profile::DvdRSequential, profile::DvdRwSequential})) {
    bool on = in(cur, {profile::DvdRSequential, profile::DvdRwSequential, profile::DvdRwRestricted});
    uint8_t flags =
        bufBit | (writeTest ? 0x04 : 0x00) | (has(profiles, profile::DvdRwSequential) ? 0x02 : 0x00);
    fs.push_back({0x002F, 2, false, on, {flags, 0, 0, 0}});
  }
  // 0037h CD-RW Media Write Support: subtypes 0-2.
  if (has(profiles, profile::CdRw)) fs.push_back({0x0037, 0, false, cur == profile::CdRw, {0, 0x07, 0, 0}});
  // 003Bh DVD+R Dual Layer: write.
  if (has(profiles, profile::DvdPlusRDl))
    fs.push_back({0x003B, 0, false, cur == profile::DvdPlusRDl, {0x01, 0, 0, 0}});
  if (hasAny(profiles, {profile::BdRom, profile::BdRSrm, profile::BdRe})) {
    // 0040h BD Read: class 0 bitmaps of the versions read (version 1 to 3 of BD-RE, 1 of
    // BD-R and BD-ROM), each a big-endian word after 4 reserved bytes: BD-RE classes 0-3,
    // BD-R classes 0-3, BD-ROM classes 0-3.
    bool on = in(cur, {profile::BdRom, profile::BdRSrm, profile::BdRe});
    std::vector<uint8_t> read(28, 0);
    read[5] = 0x0E;  // BD-RE class 0
    read[13] = 0x02; // BD-R class 0
    read[21] = 0x02; // BD-ROM class 0
    fs.push_back({0x0040, 1, false, on, read});
    // 0041h BD Write: verify not required (SVNR clear), BD-RE and BD-R class 0 versions.
    if (hasAny(profiles, {profile::BdRSrm, profile::BdRe})) {
      std::vector<uint8_t> write(20, 0);
      write[5] = 0x0E;  // BD-RE class 0
      write[13] = 0x02; // BD-R class 0
      fs.push_back({0x0041, 2, false, in(cur, {profile::BdRSrm, profile::BdRe}), write});
    }
  }
  // 0100h Power Management.
  fs.push_back({0x0100, 0, true, true, {}});
  // 0107h Real Time Streaming: read buffer capacity block (RBCB), set CD speed (SCS),
  // mode page 2Ah with write speeds (MP2A), write speed performance (WSPD), stream writing (SW).
  fs.push_back({0x0107, 3, true, true, {0x1F, 0, 0, 0}});

  std::sort(fs.begin(), fs.end(), [](const Feature& a, const Feature& b) { return a.code < b.code; });
  std::vector<uint8_t> out(8, 0);
  putBe16(out, 6, cur);
  for (const auto& f : fs) {
    bool wanted = rt == 2 ? f.code == startingFeature : f.code >= startingFeature && (rt == 0 || f.current);
    if (!wanted) continue;
    out.push_back(static_cast<uint8_t>(f.code >> 8));
    out.push_back(static_cast<uint8_t>(f.code));
    out.push_back(static_cast<uint8_t>(f.version << 2 | (f.persistent ? 0x02 : 0) | (f.current ? 0x01 : 0)));
    out.push_back(static_cast<uint8_t>(f.data.size()));
    out.insert(out.end(), f.data.begin(), f.data.end());
  }
  putBe32(out, 0, static_cast<uint32_t>(out.size() - 4));
  return dataIn(c, out, allocation);
}

} // namespace vantor::vbus
