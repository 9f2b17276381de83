// The FTP reply parser against whatever a hostile server may send: the bytes are split
// into lines and replies as the client does, and every reply text goes through the
// passive-mode parsers. Nothing may crash, hang or grow without bound.

#include "backup/ftp_error.h"
#include "backup/ftp_reply.h"

#include <cstdlib>

using namespace vantor::backup;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  auto text = reinterpret_cast<const char *>(data);
  TFtpLineSplitter splitter;
  TFtpReplyParser parser;
  try {
    while (size > 0) {
      const std::size_t used = splitter.feed(text, size);
      if (used == 0 || used > size) std::abort();
      text += used;
      size -= used;
      if (!splitter.lineReady()) break;
      const std::string line = splitter.takeLine();
      if (line.size() > kFtpMaxLine) std::abort();
      if (parser.addLine(line)) {
        const TFtpReply &r = parser.reply();
        if (r.code < 0 || r.code > 999) std::abort();
        if (auto port = parsePasvPort(r.text); port && *port == 0) std::abort();
        if (auto port = parseEpsvPort(r.text); port && *port == 0) std::abort();
        parser.reset();
      }
    }
  } catch (const TUFTPException &) {
    // Too long a line or reply: refused, as it should be.
  }
  return 0;
}
