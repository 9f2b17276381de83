/*
 * Reads the ID3v2 tag at the start of a file into text fields. ReadFromFile checks the 10-byte
 * header and, for major versions 2 to 4 whose declared size fits the file, readFrames walks the
 * frame headers and keeps the leading content bytes of each frame whose ID matches one of the
 * sixteen slots. deriveFields then decodes each kept frame through its leading encoding byte,
 * taking a fallback slot where a main one decodes empty. ResetData clears every field first, so a
 * file without a usable tag reports empty fields.
 */
#include "audiodisc/id3v2.h"

#include "audiodisc/audio_text.h"
#include "audiodisc/binary_file.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace vantor::audiodisc {

namespace {

// Frame contents are read only up to this many bytes after any data length indicator, so longer
// texts are decoded from their first 500 bytes.
constexpr size_t kFrameReadLimit = 500;

// The frames collected, by slot: main frames, then the fallbacks used when a main frame is empty.
struct FrameSlot {
  const char* v34;
  const char* v2;
};
// Indexed by Slot, so this list and the enum below must keep the same order and both hold kSlots
// entries; the last four rows are the fallbacks.
constexpr FrameSlot kSlotIds[16] = {{"TIT2", "TT2"}, {"TPE1", "TP1"}, {"TALB", "TAL"}, {"TRCK", "TRK"},
                                    {"TYER", "TYE"}, {"TCON", "TCO"}, {"COMM", "COM"}, {"TCOM", "TCM"},
                                    {"TENC", "TEN"}, {"TCOP", "TCR"}, {"TLAN", "TLA"}, {"WXXX", "WXX"},
                                    {"TDRC", "TOR"}, {"TOPE", "TOA"}, {"TIT1", "TT1"}, {"TOAL", "TOT"}};
enum Slot {
  sTitle,
  sArtist,
  sAlbum,
  sTrack,
  sYear,
  sGenre,
  sComment,
  sComposer,
  sEncoder,
  sCopyright,
  sLanguage,
  sLink,
  sYearFallback,
  sArtistFallback,
  sTitleFallback,
  sAlbumFallback
};

enum Encoding : uint8_t { Latin1 = 0, Utf16Bom = 1, Utf16Be = 2, Utf8 = 3 };

// Text of the given encoding up to its terminator, trimmed.
std::string decodeText(uint8_t encoding, std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // Encoding 1 without a byte order mark is read as little-endian. A leading FF FE is only
  // skipped, while FE FF is skipped and switches to big-endian, so encoding 2 stays big-endian
  // either way.
  if (encoding == Utf16Bom || encoding == Utf16Be) {
    ByteOrder order = encoding == Utf16Be ? ByteOrder::Big : ByteOrder::Little;
    size_t skip = 0;
    if (bytes.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE)
      skip = 2;
    else if (bytes.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF)
      order = ByteOrder::Big, skip = 2;
    return Trim(Utf16ToUtf8(Utf16FromBytes(data + skip, bytes.size() - skip, order)));
  }
  // Latin-1 and UTF-8 text ends at the first zero byte, or at the end of the bytes when there is
  // none.
  const std::string_view text = bytes.substr(0, bytes.find('\0'));
  return encoding == Utf8 ? Trim(text) : Trim(Latin1ToUtf8(text));
}

// Offset just past a description terminated by one zero byte (or a zero unit for UTF-16);
// npos when there is no terminator.
size_t afterDescription(uint8_t encoding, std::string_view bytes) {
  if (encoding == Utf16Bom || encoding == Utf16Be) {
    // Only aligned pairs count. In 41 00 00 00 62 00 the pair at offset 2 is the terminator, so
    // the result is 4; the zeros at offsets 1 and 2 do not match.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      if (bytes[i] == 0 && bytes[i + 1] == 0) return i + 2;
    return std::string_view::npos;
  }
  const size_t zero = bytes.find('\0');
  return zero == std::string_view::npos ? zero : zero + 1;
}

// A frame's text: the frame content with its encoding byte first.
std::string frameText(const std::string& frame) {
  if (frame.empty()) return {};
  return decodeText(static_cast<uint8_t>(frame[0]), std::string_view(frame).substr(1));
}

} // namespace

uint32_t TID3v2::DeclaredSize(const uint8_t* h) {
  if (std::memcmp(h, "ID3", 3) != 0) return 0;
  // The syncsafe size counts the bytes after the 10-byte header. The size bytes 00 00 02 01 give
  // 2·128 + 1 = 257, so the whole tag is 267 bytes.
  uint32_t size = syncsafe32(h + 6) + 10;
  if (h[5] & 0x10) size += 10; // footer present
  return size;
}

void TID3v2::ResetData() {
  exists_ = false;
  version_ = 0;
  size_ = 0;
  title_.clear();
  artist_.clear();
  album_.clear();
  track_ = 0;
  trackString_.clear();
  year_.clear();
  genre_.clear();
  comment_.clear();
  composer_.clear();
  encoder_.clear();
  copyright_.clear();
  language_.clear();
  link_.clear();
}

bool TID3v2::ReadFromFile(const std::string& path) {
  ResetData();
  BinaryFile file;
  if (!file.Open(path)) return false;
  uint8_t header[10];
  // A file under 10 bytes fails with all fields reset. A file whose first bytes are not the ID3
  // magic succeeds with Exists false.
  if (file.ReadAt(0, header, sizeof header) != sizeof header) return false;
  if (std::memcmp(header, "ID3", 3) != 0) return true;

  exists_ = true;
  version_ = header[3];
  size_ = DeclaredSize(header);
  // A size beyond the file leaves Exists true but Size 0, and that zero also keeps readFrames from
  // running.
  if (size_ > file.Size()) size_ = 0;
  if (version_ >= 2 && version_ <= 4 && size_ > 0) readFrames(file);
  return true;
}

void TID3v2::readFrames(const BinaryFile& file) {
  std::array<std::string, kSlots> frames;
  uint8_t flags = 0;
  file.ReadAt(5, &flags, 1);

  uint64_t pos = 10;
  if ((flags & 0x40) && version_ >= 3) {
    // An extended header sits between the tag header and the first frame.
    uint8_t ext[4];
    if (file.ReadAt(pos, ext, 4) != 4) return;
    // Version 3 stores the size without its own four bytes, hence the added 4. A version 4
    // syncsafe size is taken as the whole extended header.
    pos += version_ == 3 ? platform::getBE32(ext) + 4 : syncsafe32(ext);
  }

  const size_t headerSize = version_ == 2 ? 6 : 10;
  const size_t idSize = version_ == 2 ? 3 : 4;
  while (pos < size_) {
    uint8_t h[10];
    if (file.ReadAt(pos, h, headerSize) != headerSize) break;
    // Padding, or any ID not starting with an upper-case letter, ends the walk.
    if (h[0] < 'A' || h[0] > 'Z') break;
    const std::string_view id(reinterpret_cast<const char*>(h), idSize);
    uint64_t frameSize;
    if (version_ == 2) {
      frameSize = platform::getBE24(h + 3);
    } else if (version_ == 4 && !((h[4] | h[5] | h[6] | h[7]) & 0x80)) {
      // Version 4 frame sizes are syncsafe; a size with a high bit set cannot be one and was
      // written as a plain number by an older tagger.
      frameSize = syncsafe32(h + 4);
    } else {
      frameSize = platform::getBE32(h + 4);
    }
    const uint64_t contentPos = pos + headerSize;
    // The position moves on before the flag tests, so each continue below goes straight to the
    // next frame header.
    pos = contentPos + frameSize;

    uint64_t skip = 0;
    if (version_ == 3 && (h[9] & 0xC0)) continue; // compressed or encrypted
    if (version_ == 4) {
      if (h[9] & 0x0C) continue; // compressed or encrypted
      if (h[9] & 0x01) skip = 4; // data length indicator before the content
    }
    if (frameSize <= skip) continue;
    // A 1200-byte frame with a data length indicator reads min(1196, 500) = 500 bytes.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(frameSize - skip, kFrameReadLimit));
    std::vector<uint8_t> content = file.Read(contentPos + skip, want);
    // The read may come back short at the end of the file. An empty read, or a first byte above 3
    // (no known encoding), drops the frame.
    if (content.empty() || content[0] > Utf8) continue;

    for (int slot = 0; slot < kSlots; ++slot) {
      const char* wanted = version_ == 2 ? kSlotIds[slot].v2 : kSlotIds[slot].v34;
      if (id == wanted) frames[slot].assign(content.begin(), content.end());
    }
  }
  deriveFields(frames);
}

void TID3v2::deriveFields(const std::array<std::string, kSlots>& f) {
  auto mainOrFallback = [&](int main, int fallback) {
    std::string text = frameText(f[main]);
    return text.empty() ? frameText(f[fallback]) : text;
  };
  title_ = mainOrFallback(sTitle, sTitleFallback);
  artist_ = mainOrFallback(sArtist, sArtistFallback);
  album_ = mainOrFallback(sAlbum, sAlbumFallback);

  trackString_ = frameText(f[sTrack]);
  // Only the part before '/' is converted, so "3/12" gives TextToInt("3"), while TrackString keeps
  // "3/12".
  track_ = TextToInt(std::string_view(trackString_).substr(0, trackString_.find('/')));

  year_ = frameText(f[sYear]);
  if (year_.empty()) year_ = frameText(f[sYearFallback]).substr(0, 4);

  genre_ = frameText(f[sGenre]);
  // Only the text after the last ')' is kept, so "(17)Rock" becomes "Rock" and "(17)" alone
  // becomes empty.
  if (const size_t close = genre_.rfind(')'); close != std::string::npos)
    genre_ = Trim(genre_.substr(close + 1));

  // A comment frame holds the encoding byte, a 3-byte language, a terminated description and then
  // the text. A frame of 4 bytes or fewer leaves the comment empty.
  if (f[sComment].size() > 4) {
    const auto encoding = static_cast<uint8_t>(f[sComment][0]);
    const std::string_view rest = std::string_view(f[sComment]).substr(4); // encoding byte, language
    const size_t text = afterDescription(encoding, rest);
    if (text != std::string_view::npos) comment_ = decodeText(encoding, rest.substr(text));
  }
  if (f[sLink].size() > 1) {
    const auto encoding = static_cast<uint8_t>(f[sLink][0]);
    const std::string_view rest = std::string_view(f[sLink]).substr(1);
    const size_t url = afterDescription(encoding, rest);
    // The address itself is always ISO 8859-1, whatever the description's encoding.
    if (url != std::string_view::npos) link_ = decodeText(Latin1, rest.substr(url));
  }
  composer_ = frameText(f[sComposer]);
  encoder_ = frameText(f[sEncoder]);
  copyright_ = frameText(f[sCopyright]);
  language_ = frameText(f[sLanguage]);
}

} // namespace vantor::audiodisc
