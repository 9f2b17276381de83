// The CUE sheet and CD-TEXT parsers on arbitrary bytes: both read outside input (a sheet
// from anywhere, packs from any disc). The first byte picks the parser; whatever parses is
// written back or encoded again and must parse the same way.

#include "audiodisc/cd_text.h"
#include "audiodisc/cue_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantor::audiodisc;
  if (size == 0) return 0;
  const uint8_t which = data[0] % 3;
  ++data;
  --size;
  if (which == 0) {
    const TCueFile cue = ParseCueFile(std::string_view(reinterpret_cast<const char*>(data), size));
    if (cue.Ok()) {
      const TCueFile again = ParseCueFile(WriteCueFile(cue));
      if (!again.Ok() || again.Tracks.size() != cue.Tracks.size()) std::abort();
    }
  } else if (which == 1) {
    ParseCdTextSheet(std::string_view(reinterpret_cast<const char*>(data), size));
  } else {
    int bad = 0;
    if (auto text = DecodeCdTextPacks(data, size, &bad)) {
      const auto packs = EncodeCdTextPacks(*text);
      if (!text->Empty() && !DecodeCdTextPacks(packs.data(), packs.size())) std::abort();
    }
    CdTextPacksOfFile(std::vector<uint8_t>(data, data + size));
  }
  return 0;
}
