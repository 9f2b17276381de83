// The naming tags of an audio file from its own readers.

#include "audiodisc/audio_tags.h"

#include "audiodisc/audio_text.h"
#include "audiodisc/mp3_file.h"
#include "audiodisc/ogg_file.h"
#include "audiodisc/wma_file.h"

namespace vantor::audiodisc {

// For MP3 each naming field takes the ID3v2 value and falls back to ID3v1 only when the ID3v2
// value is empty, while Composer comes from ID3v2 alone; WAV files and files of no kind give all
// fields empty.
TAudioTags ReadTags(const TAudioFile& File) {
  TAudioTags t;
  // The choice is made before trimming, so an ID3v2 field of only blanks gives an empty result
  // rather than the ID3v1 value.
  auto pick = [](const std::string& a, const std::string& b) { return Trim(a.empty() ? b : a); };
  if (File.AudioKind() == akMP3 && File.MP3()) {
    const TID3v2& v2 = File.MP3()->ID3v2();
    const TID3v1& v1 = File.MP3()->ID3v1();
    t.Title = pick(v2.Title(), v1.Title());
    t.Artist = pick(v2.Artist(), v1.Artist());
    t.Album = pick(v2.Album(), v1.Album());
    t.Composer = Trim(v2.Composer());
  } else if (File.AudioKind() == akWMA && File.WMA()) {
    const TWMAfile& w = *File.WMA();
    // The WMA reader keeps UTF-16 as stored, so it is converted first, with unpaired surrogates
    // becoming "?".
    t.Title = Trim(Utf16ToUtf8(w.Title()));
    t.Artist = Trim(Utf16ToUtf8(w.Artist()));
    t.Album = Trim(Utf16ToUtf8(w.Album()));
  } else if (File.AudioKind() == akOGG && File.OGG()) {
    const TOGGFile& o = *File.OGG();
    t.Title = Trim(o.Title());
    t.Artist = Trim(o.Artist());
    t.Album = Trim(o.Album());
  }
  return t;
}

} // namespace vantor::audiodisc
