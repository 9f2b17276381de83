/*
 * Polls a drive with GET EVENT STATUS NOTIFICATION for the media class and turns the event
 * descriptor of the answer into a TMediaStatus. A failed command or an unusable answer yields a
 * status with Answered false.
 */
#include "drive/media_events.h"

#include "platform/byte_order.h"

#include <algorithm>
#include <iterator>

namespace vantor::drive {

namespace {
constexpr uint8_t kMediaClass = 4;
constexpr uint8_t kNoEventAvailable = 0x80;
} // namespace

TMediaStatus ParseMediaStatus(const uint8_t* Answer, size_t Length) {
  TMediaStatus s;
  if (Length < 4) return s;
  // Bytes 0-1 count the data after themselves. An answer announcing 2 bytes is cut to 4 and is
  // then rejected for lacking the 6 bytes that reach the media status.
  const size_t length = std::min<size_t>(Length, 2u + platform::getBE16(Answer));
  if ((Answer[2] & kNoEventAvailable) || (Answer[2] & 0x07) != kMediaClass || length < 6) return s;
  s.Answered = true;
  switch (Answer[4] & 0x0F) {
  case 0:
    s.Event = TMediaEvent::None;
    break;
  case 1:
    s.Event = TMediaEvent::EjectRequest;
    break;
  case 2:
    s.Event = TMediaEvent::NewMedia;
    break;
  case 3:
    s.Event = TMediaEvent::MediaRemoval;
    break;
  default:
    s.Event = TMediaEvent::Other;
    break;
  }
  s.Present = Answer[5] & 0x02;
  s.TrayOpen = Answer[5] & 0x01;
  return s;
}

TMediaStatus GetMediaStatus(TSCSIDevice& Device) {
  uint8_t answer[8] = {};
  TCommandRequest r{};
  r.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
  r.SRB_CDBLen = 10;
  const uint8_t cdb[10] = {
      opcode::GetEventStatusNotification, 0x01, 0, 0, 1 << kMediaClass, 0, 0, 0, sizeof answer, 0};
  std::copy(std::begin(cdb), std::end(cdb), r.CDBByte);
  r.SRB_BufPointer = answer;
  r.SRB_BufLen = sizeof answer;
  Device.ExecuteCommand(r, 10000);
  if (r.SRB_Status != SS_COMP) return {};
  return ParseMediaStatus(answer, sizeof answer);
}

} // namespace vantor::drive
