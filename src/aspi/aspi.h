#pragma once
// The ASPI for Win32 interface: the request blocks (SRBs), command codes, status values and
// the two entry points every ASPI manager library exports. It is the contract between the
// drive engine and a library such as the virtual bus, so both include this header and
// nothing else of each other.
//
// The records keep the field order of the ASPI definitions; their sizes follow the natural
// alignment of this platform (pointers are 64-bit), since both sides are built together.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// SRB command codes
enum {
  SC_HA_INQUIRY = 0x00,
  SC_GET_DEV_TYPE = 0x01,
  SC_EXEC_SCSI_CMD = 0x02,
  SC_ABORT_SRB = 0x03,
  SC_RESET_DEV = 0x04,
  SC_SET_HA_PARMS = 0x05,
  SC_GET_DISK_INFO = 0x06,
};

// SRB status values
enum {
  SS_PENDING = 0x00,
  SS_COMP = 0x01,
  SS_ABORTED = 0x02,
  SS_ABORT_FAIL = 0x03,
  SS_ERR = 0x04,
  SS_INVALID_CMD = 0x80,
  SS_INVALID_HA = 0x81,
  SS_NO_DEVICE = 0x82,
  SS_INVALID_SRB = 0xE0,
  SS_BUFFER_ALIGN = 0xE1,
  SS_ILLEGAL_MODE = 0xE2,
  SS_NO_ASPI = 0xE3,
  SS_FAILED_INIT = 0xE4,
  SS_ASPI_IS_BUSY = 0xE5,
  SS_BUFFER_TO_BIG = 0xE6,
  SS_MISMATCHED_COMPONENTS = 0xE7,
  SS_NO_ADAPTERS = 0xE8,
  SS_INSUFFICIENT_RESOURCES = 0xE9,
  SS_ASPI_IS_SHUTDOWN = 0xEA,
  SS_BAD_INSTALL = 0xEB,
};

// Host adapter status values (SRB_HaStat)
enum {
  HASTAT_OK = 0x00,
  HASTAT_TIMEOUT = 0x09,
  HASTAT_COMMAND_TIMEOUT = 0x0B,
  HASTAT_MESSAGE_REJECT = 0x0D,
  HASTAT_BUS_RESET = 0x0E,
  HASTAT_PARITY_ERROR = 0x0F,
  HASTAT_REQUEST_SENSE_FAILED = 0x10,
  HASTAT_SEL_TO = 0x11,
  HASTAT_DO_DU = 0x12,
  HASTAT_BUS_FREE = 0x13,
  HASTAT_PHASE_ERR = 0x14,
};

// SCSI target status values (SRB_TargStat)
enum {
  STATUS_GOOD = 0x00,
  STATUS_CHKCOND = 0x02,
  STATUS_BUSY = 0x08,
  STATUS_RESCONF = 0x18,
  STATUS_QUEUE_FULL = 0x28,
};

// SRB flags
enum {
  SRB_POSTING = 0x01,
  SRB_ENABLE_RESIDUAL_COUNT = 0x04,
  SRB_DIR_IN = 0x08,
  SRB_DIR_OUT = 0x10,
  SRB_EVENT_NOTIFY = 0x40,
};

// Peripheral device types reported by SC_GET_DEV_TYPE and INQUIRY byte 0
enum {
  DTYPE_DASD = 0x00,
  DTYPE_SEQD = 0x01,
  DTYPE_WORM = 0x04,
  DTYPE_CDROM = 0x05,
  DTYPE_UNKNOWN = 0x1F,
};

// Sense area of an execute request: 32 bytes, as the engine's command request uses.
#define ASPI_SENSE_LEN 32

// The completion event of a request sent with SRB_EVENT_NOTIFY. The caller owns it and
// stores its address in SRB_PostProc; the library calls Set once the status is final.
typedef struct ASPI_EVENT {
  void (*Set)(struct ASPI_EVENT* self);
} ASPI_EVENT;

typedef struct SRB_Header {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
} SRB_Header;

typedef struct SRB_HAInquiry {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t HA_Count;
  uint8_t HA_SCSI_ID;
  uint8_t HA_ManagerId[16];
  uint8_t HA_Identifier[16];
  // bytes 0-1 buffer alignment mask, byte 2 residual count support, byte 3 maximum
  // targets, bytes 4-7 maximum transfer length (little-endian)
  uint8_t HA_Unique[16];
  uint16_t HA_Rsvd1;
} SRB_HAInquiry;

typedef struct SRB_GDEVBlock {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
  uint8_t SRB_DeviceType;
  uint8_t SRB_Rsvd1;
} SRB_GDEVBlock;

typedef struct SRB_ExecSCSICmd {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
  uint16_t SRB_Rsvd1;
  uint32_t SRB_BufLen;
  uint8_t* SRB_BufPointer;
  uint8_t SRB_SenseLen;
  uint8_t SRB_CDBLen;
  uint8_t SRB_HaStat;
  uint8_t SRB_TargStat;
  ASPI_EVENT* SRB_PostProc;
  void* SRB_Rsvd2;
  uint8_t SRB_Rsvd3[16];
  uint8_t CDBByte[16];
  uint8_t SenseArea[ASPI_SENSE_LEN];
  uint8_t SenseSpare;
} SRB_ExecSCSICmd;

typedef struct SRB_Abort {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  void* SRB_ToAbort;
} SRB_Abort;

typedef struct SRB_GetDiskInfo {
  uint8_t SRB_Cmd;
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
  uint8_t SRB_DriveFlags;
  uint8_t SRB_Int13HDriveInfo;
  uint8_t SRB_Heads;
  uint8_t SRB_Sectors;
  uint8_t SRB_Rsvd1[10];
} SRB_GetDiskInfo;

// The two entry points of an ASPI manager library.
typedef uint32_t (*GetASPI32SupportInfoFn)(void);
typedef uint32_t (*SendASPI32CommandFn)(void* srb);

#define ASPI_SUPPORT_INFO_NAME "GetASPI32SupportInfo"
#define ASPI_SEND_COMMAND_NAME "SendASPI32Command"

// The file name of the ASPI manager library: the library transport loads it, and the
// virtual bus is built under it.
#define ASPI_LIBRARY_NAME "libvantoraspi.so"

#ifdef __cplusplus
}
#endif
