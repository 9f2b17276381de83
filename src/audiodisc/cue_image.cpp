// CUE/BIN images: loading, writing disc at once, and reading a disc into one.

#include "audiodisc/cue_image.h"

#include "audiodisc/audio_cue.h"
#include "audiodisc/cd_reader.h"
#include "audiodisc/cue_file.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vantor::audiodisc {

namespace fs = std::filesystem;

namespace {

// Sectors per READ CD and per WRITE of track data.
constexpr uint32_t kChunk = 24; // sectors a WRITE or READ CD carries
// Upper size, one MiB, for the CUE sheet and for its CD-TEXT file.
constexpr uint64_t kMaxSheetBytes = 1 << 20;
// 150 frames, two seconds at 75 frames a second.
constexpr uint32_t kFirstPreGap = 150;

bool readWhole(const fs::path& p, std::string& out, uint64_t limit) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  // Fails when the size is unknown or above the limit; a short read also returns false.
  if (ec || size > limit) return false;
  std::ifstream in(p, std::ios::binary);
  out.assign(static_cast<size_t>(size), '\0');
  return static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(size)));
}

} // namespace

uint64_t TCueImage::TotalSectors() const {
  uint64_t n = 0;
  // Every sector that BurnCueImage writes after the lead-in, silent ones included.
  for (const auto& t : Tracks) n += uint64_t{t.SilentPreGap} + t.FilePreGap + t.Sectors;
  return n;
}

TCueImage LoadCueImage(const std::string& CuePath) {
  TCueImage image;
  std::string body;
  if (!readWhole(CuePath, body, kMaxSheetBytes)) {
    image.Error = "cannot read the CUE sheet \"" + CuePath + "\"";
    return image;
  }
  const TCueFile cue = ParseCueFile(body);
  if (!cue.Ok()) {
    image.Error = CuePath + ": " + cue.Error;
    return image;
  }
  // Relative file names are taken from the sheet's folder.
  const fs::path folder = fs::path(CuePath).parent_path();
  image.Catalog = cue.Catalog;
  image.Text = cue.Text();
  if (!cue.CdTextFile.empty()) {
    std::string packs;
    if (!readWhole(folder / cue.CdTextFile, packs, kMaxSheetBytes)) {
      image.Error = "cannot read the CD-TEXT file \"" + cue.CdTextFile + "\"";
      return image;
    }
    // A CD-TEXT file replaces the texts of the sheet when burning; its header, if any, is found by
    // CdTextPacksOfFile.
    image.CdTextPacks = CdTextPacksOfFile(std::vector<uint8_t>(packs.begin(), packs.end()));
  }
  // Byte places in each file: sectors counted from the file's start, each track's
  // sectors at its own size.
  uint64_t byteOfIndex1 = 0;
  int64_t frameOfIndex1 = 0;
  uint32_t sizeBefore = 0;
  std::string fileBefore;
  for (size_t i = 0; i < cue.Tracks.size(); ++i) {
    const TCueFileTrack& c = cue.Tracks[i];
    const std::string type = c.FileType;
    if (type != "BINARY" && type != "MOTOROLA") {
      image.Error = "track " + std::to_string(c.Number) +
                    ": only BINARY and MOTOROLA files can be written, not " + type;
      return image;
    }
    TCueImageTrack t;
    t.Number = c.Number;
    t.Audio = c.Audio();
    // An audio track keeps the PRE, DCP and 4CH bits (0x0B); a data track gets the data bit 0x04
    // with DCP.
    t.Control = static_cast<uint8_t>(t.Audio ? (c.Flags & 0x0B) : (0x04 | (c.Flags & 0x02)));
    t.Isrc = c.Isrc;
    t.File = (fs::path(c.File).is_absolute() ? fs::path(c.File) : folder / c.File).string();
    // MOTOROLA audio holds its samples in the other byte order, so they are swapped when burning;
    // data sectors are never swapped.
    t.SwapBytes = type == "MOTOROLA" && t.Audio;
    t.SectorSize = c.SectorSize;
    t.SilentPreGap = c.PreGap;
    // The file holds the pre-gap from INDEX 00 to INDEX 01; without INDEX 00 it holds none.
    const int64_t first = c.Index0 >= 0 ? c.Index0 : c.Index1;
    t.FilePreGap = static_cast<uint32_t>(c.Index1 - first);
    uint64_t startByte;
    if (c.File != fileBefore) {
      startByte = static_cast<uint64_t>(first) * t.SectorSize;
    } else {
      if (first < frameOfIndex1) {
        image.Error = "track " + std::to_string(c.Number) + " starts before the track before it ends";
        return image;
      }
      // Frames after the track before's INDEX 01 are counted in that track's sector size: with
      // INDEX 01 at frame 0, byte 0, sectors of 2352, and this track's INDEX 00 at frame 1000, the
      // track starts at byte 2,352,000 and the one before gets 1000 sectors.
      startByte = byteOfIndex1 + static_cast<uint64_t>(first - frameOfIndex1) * sizeBefore;
      // The track before ends where this one's pre-gap begins.
      image.Tracks.back().Sectors =
          static_cast<uint32_t>((startByte - byteOfIndex1 + sizeBefore - 1) / sizeBefore);
    }
    t.Offset = startByte;
    byteOfIndex1 = startByte + uint64_t{t.FilePreGap} * t.SectorSize;
    frameOfIndex1 = c.Index1;
    sizeBefore = t.SectorSize;
    fileBefore = c.File;
    std::error_code ec;
    const uint64_t fileSize = fs::file_size(t.File, ec);
    if (ec) {
      image.Error = "cannot read \"" + t.File + "\"";
      return image;
    }
    // A track needs at least one byte at its INDEX 01.
    if (byteOfIndex1 >= fileSize) {
      image.Error = "track " + std::to_string(c.Number) + " starts beyond the end of \"" + c.File + "\"";
      return image;
    }
    // Until the file's end unless another track of the file follows (set above then).
    t.Sectors = static_cast<uint32_t>((fileSize - byteOfIndex1 + t.SectorSize - 1) / t.SectorSize);
    image.Tracks.push_back(t);
  }
  // The first track's pre-gap of 2 seconds is the disc's; a sheet does not list it.
  TCueImageTrack& first = image.Tracks.front();
  // Tops up the silence so the first pre-gap is at least 150 frames: a file pre-gap of 32 gives
  // 118 silent ones, and none with PREGAP 00:00:50 gives 150.
  if (first.FilePreGap + first.SilentPreGap < kFirstPreGap)
    first.SilentPreGap = kFirstPreGap - first.FilePreGap;
  return image;
}

namespace {

// One command tried again while the drive is busy or becoming ready.
bool retried(TAudioDevice& d, const std::atomic<bool>& abort, const std::function<bool()>& command) {
  // At most 5000 tries 100 ms apart; it stops on success, on Abort, or on a failure that is
  // neither busy nor sense code 04h (not ready).
  for (int attempt = 0; attempt < 5000; ++attempt) {
    if (command()) return true;
    if (abort || !(d.Busy() || d.LastAsc() == 0x04)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string driveError(TAudioDevice& d, const std::string& what) {
  const std::string why = d.LastCommandError();
  return what + (why.empty() ? "" : ": " + why);
}

} // namespace

std::string BurnCueImage(TAudioDevice& Device, const TCueImage& Image, bool CloseDisc,
                         const std::atomic<bool>& Abort, const TImageProgress& Progress,
                         std::vector<std::string>* Notes) {
  if (!Image.Ok()) return Image.Error;
  if (Image.Tracks.empty()) return "the image has no tracks";
  TAudioDeviceGuard guard(Device);
  // Tried twice before giving up.
  if (!Device.TestUnitReady() && !Device.TestUnitReady()) return driveError(Device, "the drive is not ready");
  const TAudioMediaType media = Device.MediaType();
  if (media != amtCdR && media != amtCdRw) return "NO WRITABLE CD IN THE DRIVE";

  uint8_t feature[16] = {};
  // Feature 002Eh (CD Mastering): its descriptor follows the 8-byte header, and bit 5 of its byte
  // 4 tells session at once.
  const bool sao = Device.GetConfiguration(0x002E, feature, sizeof feature) &&
                   platform::getBE16(feature + 8) == 0x002E && (feature[12] & 0x20);
  if (!sao) return "the drive does not write disc at once, which an image needs";
  // Write parameters: disc at once, multi-session as asked; the cue sheet gives the rest.
  uint8_t page[512] = {};
  if (!Device.ModeSense10(0x05, false, page, sizeof page)) return driveError(Device, "MODE SENSE failed");
  // The page lies after the 8-byte header, or after a block descriptor of 8 more bytes.
  const int at = (page[8] & 0x3F) == 0x05 ? 8 : 16;
  const uint8_t length = page[at + 1];
  if ((page[at] & 0x3F) != 0x05 || length < 14) return "the drive gave no write parameters page";
  // Clears the page's parameters after its code and length bytes; 0x42 is buffer underrun
  // protection with write type 2, 0xC0 leaves the disc open for another session, and 150 frames is
  // the audio pause length.
  std::memset(page + at + 2, 0, length);
  page[at + 2] = 0x42; // underrun protection, session at once
  page[at + 3] = CloseDisc ? 0x00 : 0xC0;
  platform::putBE16(page + at + 14, 150);
  // The mode data length must be zero in MODE SELECT.
  page[0] = page[1] = 0;
  if (!Device.ModeSelect10(page, static_cast<uint16_t>(length + at + 2)))
    return driveError(Device, "the drive refused writing disc at once");

  if (!Device.ReadDiscInformation()) return driveError(Device, "READ DISC INFORMATION failed");
  const int firstNumber = std::max<int>(1, Device.LastTrackNumber());
  const uint8_t* di = Device.DiscInformation.data();
  // The lead-in start from the disc information as minutes, seconds and frames; 90 minutes and
  // above mark negative addresses, offset by 450150 instead of 150.
  const int64_t leadInFrames = int64_t{di[17]} * 4500 + di[18] * 75 + di[19];
  const int64_t leadIn = di[17] >= 90 ? leadInFrames - 450150 : leadInFrames - 150;
  if (!Device.ReadTrackInformation(static_cast<uint8_t>(firstNumber)) || !Device.TrackInfo.NextWritableValid)
    return driveError(Device, "the disc has no room for another session");
  const uint32_t start = Device.TrackInfo.NextWritable;
  // The numbers from the first new track must not pass 99.
  if (firstNumber + Image.Tracks.size() - 1 > 99) return "the disc cannot hold that many more tracks";

  std::vector<TCueTrackPlan> plans;
  for (const auto& t : Image.Tracks)
    plans.push_back(
        {t.SilentPreGap + t.FilePreGap, t.Sectors, t.Control, t.Audio ? kFormAudio : kFormMode1, t.Isrc});
  // Packs from a CD-TEXT file are used as given; otherwise they are encoded with the first track
  // number of the disc.
  std::vector<uint8_t> packs = Image.CdTextPacks;
  if (packs.empty()) {
    TCdText text = Image.Text;
    text.FirstTrack = firstNumber;
    std::vector<std::string> notes;
    packs = EncodeCdTextPacks(text, &notes);
    if (Notes) Notes->insert(Notes->end(), notes.begin(), notes.end());
  }
  // The lead-in is written only when it lies before the two seconds ahead of the first writable
  // sector.
  const bool text = !packs.empty() && leadIn < int64_t{start} - kFirstPreGap;
  const TCueSheet sheet = BuildCueSheet(plans, firstNumber, start, Image.Catalog, text);
  if (!sheet.Error.empty()) return sheet.Error;
  if (!retried(Device, Abort, [&] {
        return Device.SendCueSheet(sheet.Bytes.data(), static_cast<uint32_t>(sheet.Bytes.size()));
      }))
    return driveError(Device, "the drive refused the cue sheet");
  Device.SetCdSpeedMax();
  Device.SetCloseAfterCommand(false);

  std::vector<uint8_t> buffer;
  int64_t lba = leadIn;
  auto write = [&](uint32_t n, uint32_t bytes) {
    // A negative address in the lead-in goes as its 32-bit two's complement.
    const auto target = static_cast<uint32_t>(lba);
    const bool ok = retried(Device, Abort, [&] {
      return Device.Write10(target, static_cast<uint16_t>(n), buffer.data(), bytes);
    });
    lba += n;
    return ok;
  };
  std::string failure;
  if (text) {
    size_t pack = 0;
    while (lba < sheet.FirstBlock && failure.empty()) {
      // Up to 512 blocks of 96 bytes per WRITE; each block takes the next four packs, cycling
      // through the list.
      const auto n = static_cast<uint32_t>(std::min<int64_t>(512, sheet.FirstBlock - lba));
      buffer.assign(size_t{n} * kLeadInTextBytes, 0);
      for (uint32_t b = 0; b < n; ++b, pack += 4)
        CdTextLeadInBlock(packs, pack, buffer.data() + b * kLeadInTextBytes);
      if (!write(n, static_cast<uint32_t>(buffer.size())))
        failure = driveError(Device, "writing the lead-in failed");
    }
  }
  // The track data always begins at the cue sheet's first block, whether or not a lead-in was
  // written.
  lba = sheet.FirstBlock;
  const uint64_t total = Image.TotalSectors();
  uint64_t done = 0;
  for (const auto& t : Image.Tracks) {
    if (!failure.empty()) break;
    // Data tracks are written as 2048 bytes of user data per sector.
    const uint32_t block = t.Audio ? 2352 : 2048;
    std::ifstream in(t.File, std::ios::binary);
    if (!in) {
      failure = "cannot read \"" + t.File + "\"";
      break;
    }
    in.seekg(static_cast<std::streamoff>(t.Offset));
    const uint32_t fromFile = t.FilePreGap + t.Sectors;
    std::vector<uint8_t> raw;
    for (uint32_t s = 0; s < t.SilentPreGap + fromFile && failure.empty();) {
      if (Abort) {
        failure = "ABORTED BY USER";
        break;
      }
      // Silence first, then the file's sectors; a WRITE holds one of the two.
      const bool silent = s < t.SilentPreGap;
      // A chunk never crosses from silence into file data, so a silent buffer stays all zero.
      const uint32_t n = std::min(kChunk, silent ? t.SilentPreGap - s : t.SilentPreGap + fromFile - s);
      buffer.assign(size_t{n} * block, 0);
      if (!silent) {
        raw.assign(size_t{n} * t.SectorSize, 0);
        in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
        in.clear(); // the file's last sector may be short: the rest stays zero
        for (uint32_t k = 0; k < n; ++k) {
          const uint8_t* from = raw.data() + size_t{k} * t.SectorSize;
          // A raw Mode 1 sector holds its 2,048 bytes of user data after sync and header.
          if (!t.Audio && t.SectorSize == 2352) from += 16;
          std::memcpy(buffer.data() + size_t{k} * block, from, block);
          if (t.SwapBytes)
            for (size_t b = size_t{k} * block; b + 1 < size_t{k + 1} * block; b += 2)
              std::swap(buffer[b], buffer[b + 1]);
        }
      }
      if (!write(n, n * block))
        failure = driveError(Device, "WRITE failed at " + SectorName(static_cast<uint32_t>(lba)));
      s += n;
      done += n;
      // Silent sectors count too, matching TotalSectors.
      if (Progress) Progress(done, total);
    }
  }
  // Runs after a failure as well; waits up to 30 minutes while the drive reports not ready (04h).
  Device.SetCloseAfterCommand(true);
  Device.SynchronizeCache();
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(30);
  while (!Device.ReadDiscInformation(42) && Device.LastAsc() == 0x04 &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Only when some sectors were written.
  if (!failure.empty() && done > 0 && Notes)
    Notes->push_back("THE SESSION WAS CUT SHORT: THE DISC IS UNFINISHED");
  return failure;
}

std::string ReadCueImage(drive::TSCSIDevice& Device, const std::string& CuePath, bool DataRaw,
                         const std::atomic<bool>& Abort, const TImageProgress& Progress) {
  const TAudioToc toc = ReadAudioToc(Device);
  if (!toc.Ok()) return toc.Error;
  const fs::path cuePath(CuePath);
  // The BIN file takes the sheet's name; it is written as ".part" and renamed only when complete,
  // and failWith deletes the part file.
  const fs::path binPath = fs::path(cuePath).replace_extension(".bin");
  const fs::path part = binPath.string() + ".part";
  if (binPath.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(binPath.parent_path(), ec);
  }
  std::ofstream bin(part, std::ios::binary | std::ios::trunc);
  if (!bin) return "cannot create \"" + part.string() + "\"";
  auto failWith = [&](const std::string& why) {
    bin.close();
    std::error_code ec;
    fs::remove(part, ec);
    return why;
  };

  std::vector<TCdTrack> tracks;
  // Only the tracks of the first track's session.
  for (const auto& t : toc.Tracks)
    if (t.Session == toc.Tracks.front().Session) tracks.push_back(t);
  uint64_t total = 0, done = 0;
  for (const auto& t : tracks) total += t.Length;
  const bool withC2 = DriveHasC2Pointers(Device);

  TCueFile cue;
  cue.Album = toc.Text.Album;
  cue.Catalog = toc.Mcn;
  uint64_t position = 0; // sectors in the BIN file
  std::vector<uint8_t> buffer;
  for (const auto& t : tracks) {
    TCueFileTrack c;
    c.Number = t.Number;
    c.File = binPath.filename().string();
    c.FileType = "BINARY";
    // Data sectors are 2048 bytes of user data, or all 2352 raw bytes with DataRaw.
    c.Mode = t.Audio() ? "AUDIO" : DataRaw ? "MODE1/2352" : "MODE1/2048";
    c.SectorSize = t.Audio() || DataRaw ? 2352 : 2048;
    c.Flags = static_cast<uint8_t>(t.Control & (t.Audio() ? 0x0B : 0x02));
    // The first track's pre-gap is the disc's two seconds, which LoadCueImage adds back.
    if (t.Number != tracks.front().Number) c.PreGap = t.PreGap;
    // Position counts sectors; LoadCueImage turns frames into bytes at each track's own sector
    // size, so mixed sizes line up.
    c.Index1 = static_cast<int64_t>(position);
    if (const TCdTextEntry* e = toc.Text.Track(t.Number)) c.Text = *e;
    c.Isrc = t.Isrc;
    for (uint32_t s = 0; s < t.Length;) {
      if (Abort) return failWith("ABORTED BY USER");
      const uint32_t n = std::min(kChunk, t.Length - s);
      buffer.assign(size_t{n} * c.SectorSize, 0);
      if (t.Audio()) {
        const TAudioReadResult r = ReadAudioSectors(Device, t.Start + s, n, buffer.data(), withC2);
        if (!r.Ok) return failWith(r.Error);
      } else if (!Device.ReadCd(t.Start + s, n, 0x02, DataRaw ? 0xF8 : 0x10, buffer.data(),
                                static_cast<uint32_t>(buffer.size()), 30000)) {
        return failWith("cannot read sector " + SectorName(t.Start + s) + ": " + Device.LastErrorText);
      }
      bin.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
      s += n;
      done += n;
      if (Progress) Progress(done, total);
    }
    position += t.Length;
    cue.Tracks.push_back(c);
  }
  bin.close();
  // Write errors surface when the stream closes.
  if (!bin) return failWith("cannot write \"" + part.string() + "\"");
  std::error_code ec;
  fs::rename(part, binPath, ec);
  if (ec) return failWith("cannot name \"" + binPath.string() + "\": " + ec.message());
  // The sheet is written only after the BIN file has its name; a failure here leaves the BIN file
  // in place.
  std::ofstream sheet(cuePath, std::ios::binary | std::ios::trunc);
  sheet << WriteCueFile(cue);
  sheet.close();
  if (!sheet) return "cannot write \"" + CuePath + "\"";
  return {};
}

} // namespace vantor::audiodisc
