/*
 * Turns a finished ASPI request into a readable English error text, and decodes sense data.
 * CommandErrorText starts from the ASPI status and goes down into the adapter and target status
 * for SS_ERR. When that gives "CHECK CONDITION", the sense key text replaces it. If the sense data
 * announces additional bytes, the ASC/ASCQ description, or the decimal pair, is appended in
 * brackets. DecodeSense serves both the key text and the appended codes, so both read fixed and
 * descriptor sense the same way.
 */
#include "drive/error_text.h"

#include "drive/asc_table.h"

namespace vantor::drive {

namespace {

std::string statusText(const SRB_ExecSCSICmd& r) {
  // Pending and completed requests give an empty text.
  switch (r.SRB_Status) {
  case SS_PENDING:
  case SS_COMP:
    return "";
  case SS_ABORTED:
  case SS_ABORT_FAIL:
    return "OPERATION ABORTED BY USER";
  case SS_ERR:
    switch (r.SRB_HaStat) {
    case HASTAT_OK:
      switch (r.SRB_TargStat) {
      // A good target status under SS_ERR gets the same text as a check condition, so the sense
      // data decides what is shown.
      case STATUS_GOOD:
      case STATUS_CHKCOND:
        return "CHECK CONDITION";
      case STATUS_BUSY:
        return "TARGET BUSY";
      case STATUS_RESCONF:
        return "TARGET RESERVATION CONFLICT";
      case STATUS_QUEUE_FULL:
        return "TARGET QUEUE FULL";
      default:
        return "UNKNOWN";
      }
    case HASTAT_TIMEOUT:
      return "COMMAND TIMEOUT";
    case HASTAT_COMMAND_TIMEOUT:
      return "SRB TIMEOUT";
    case HASTAT_MESSAGE_REJECT:
      return "MESSAGE REJECT";
    case HASTAT_BUS_RESET:
      return "BUS RESET";
    case HASTAT_PARITY_ERROR:
      return "PARITY ERROR";
    case HASTAT_REQUEST_SENSE_FAILED:
      return "REQUEST SENSE FAILED";
    case HASTAT_SEL_TO:
      return "SELECTION TIMEOUT";
    case HASTAT_DO_DU:
      return "DATA OVERRUN";
    case HASTAT_BUS_FREE:
      return "UNEXPECTED BUS FREE";
    default:
      return "UNKNOWN";
    }
  case SS_INVALID_CMD:
    return "INVALID REQUEST";
  case SS_INVALID_HA:
    return "INVALID HOST ADAPTER";
  case SS_NO_DEVICE:
    return "NO DEVICE";
  case SS_INVALID_SRB:
    return "INVALID SRB";
  case SS_BUFFER_ALIGN:
    return "BUFFER ALIGNMENT";
  case SS_ASPI_IS_BUSY:
    return "ASPI IS BUSY";
  case SS_BUFFER_TO_BIG:
    return "BUFFER TOO BIG";
  default:
    return "UNKNOWN";
  }
}

// The mask drops the valid bit and the low bit, so 72h, 73h, F2h and F3h all count as descriptor
// format.
bool descriptorFormat(const uint8_t* sense) { return (sense[0] & 0x7E) == 0x72; }

std::string senseKeyText(const uint8_t* sense) {
  // A zero first byte gives an empty text instead of a key.
  if (sense[0] == 0) return "";
  const bool fixed = (sense[0] & 0x7E) == 0x70;
  if (!fixed && !descriptorFormat(sense)) return "UNKNOWN";
  // Descriptor sense keeps the filemark, end-of-medium and length bits in a descriptor
  // of its own; the key alone says "no sense" there.
  const uint8_t flags = fixed ? sense[2] : 0;
  // In fixed sense, byte 2 carries these flags above the key: for example key 0 with byte 2 = 40h
  // reads END OF MEDIA.
  switch (DecodeSense(sense, ASPI_SENSE_LEN).key) {
  case 0x0:
    if (flags & 0x80) return "FILEMARK";
    if (flags & 0x40) return "END OF MEDIA";
    if (flags & 0x20) return "ILLEGAL LENGTH";
    return "NO ADDITIONAL SENSE INFORMATION";
  case 0x1:
    return "RECOVERED ERROR";
  case 0x2:
    return "NOT READY";
  case 0x3:
    return "MEDIUM ERROR";
  case 0x4:
    return "HARDWARE ERROR";
  case 0x5:
    return "ILLEGAL REQUEST";
  case 0x6:
    return "UNIT ATTENTION";
  case 0x7:
    return "DATA PROTECT";
  case 0x8:
    return "ERASE CHECK";
  case 0xA:
    return "COPYABORTED";
  case 0xB:
    return "ABORTED COMMAND";
  case 0xD:
    return "VOLUME OVERFLOW";
  case 0xE:
    return "MISCOMPARE";
  case 0xF:
    return "RESERVED";
  default:
    return "CHECK CONDITION";
  }
}

} // namespace

std::string AscText(uint8_t asc, uint8_t ascq) {
  if (const char* text = FindAscText(asc, ascq)) return text;
  // Pairs missing from the table fall back to decimal: ASC 30h with ASCQ 02h gives "48,2".
  return std::to_string(asc) + "," + std::to_string(ascq);
}

std::string CommandErrorText(const SRB_ExecSCSICmd& r) {
  std::string text = statusText(r);
  if (text == "CHECK CONDITION") text = senseKeyText(r.SenseArea);
  // Byte 7 is the additional sense length in both formats; zero there means no ASC/ASCQ follow.
  if (r.SenseArea[7] != 0) {
    const SenseCodes codes = DecodeSense(r.SenseArea, ASPI_SENSE_LEN);
    text += " (" + AscText(codes.asc, codes.ascq) + ")";
  }
  return text;
}

SenseCodes DecodeSense(const uint8_t* sense, size_t length) {
  SenseCodes c;
  if (length < 1) return c;
  uint8_t code = sense[0] & 0x7F;
  // A length too short for a format's ASC and ASCQ bytes leaves all three fields zero, and so does
  // an unknown response code.
  if ((code == 0x72 || code == 0x73) && length >= 4) {
    c.key = sense[1] & 0x0F;
    c.asc = sense[2];
    c.ascq = sense[3];
  } else if ((code == 0x70 || code == 0x71) && length >= 14) {
    c.key = sense[2] & 0x0F;
    c.asc = sense[12];
    c.ascq = sense[13];
  }
  return c;
}

} // namespace vantor::drive
