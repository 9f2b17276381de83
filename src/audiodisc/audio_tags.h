#pragma once
// The tags of an audio file that name it (ID3v2 before ID3v1, Vorbis comments, ASF content
// description), as UTF-8: what CD-TEXT takes from a file.

#include "audiodisc/audio_file.h"

#include <string>

namespace vantor::audiodisc {

struct TAudioTags {
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Composer;
};

TAudioTags ReadTags(const TAudioFile& File);

} // namespace vantor::audiodisc
