#pragma once
// The engine's own failure classes. Every operation raises them internally and turns
// them into integer result codes at its edge (see ZIdizOvu::mapException).

#include <stdexcept>
#include <string>

namespace vantor::backup {

class EUB_Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
  virtual int code() const = 0;
};

#define VANTOR_BACKUP_ERROR(Name, Code)                                                                      \
  class Name final : public EUB_Error {                                                                      \
  public:                                                                                                    \
    using EUB_Error::EUB_Error;                                                                              \
    int code() const override { return Code; }                                                               \
  };

VANTOR_BACKUP_ERROR(EUB_ParameterError, 1)
VANTOR_BACKUP_ERROR(EUB_DiskFullError, 2)
VANTOR_BACKUP_ERROR(EUB_ZipError, 3)
VANTOR_BACKUP_ERROR(EUB_FileOpenError, 4)
VANTOR_BACKUP_ERROR(EUB_FileReadError, 5)
VANTOR_BACKUP_ERROR(EUB_BackupWriteError, 6)
VANTOR_BACKUP_ERROR(EUB_CreateStreamError, 7)
VANTOR_BACKUP_ERROR(EUB_NoProperBackup, 8)
VANTOR_BACKUP_ERROR(EUB_BackupReadError, 9)
VANTOR_BACKUP_ERROR(EUB_TapeError, 10)
VANTOR_BACKUP_ERROR(EUB_FileWriteError, 11)
VANTOR_BACKUP_ERROR(EUB_UserAbortion, 12)
VANTOR_BACKUP_ERROR(EUB_WrongMedium, 13)
VANTOR_BACKUP_ERROR(EUB_WrongPassword, 14)
VANTOR_BACKUP_ERROR(EUB_FTPError, 15)
VANTOR_BACKUP_ERROR(EUB_VerificationFailed, 98)
// Never mapped to a code of its own: restore and verify handle it per file.
VANTOR_BACKUP_ERROR(EUB_CRCError, 99)

#undef VANTOR_BACKUP_ERROR

// zlib rejected data: not one of the engine's classes, so it maps to result 99.
class ECompressionError : public std::runtime_error {
public:
  ECompressionError() : std::runtime_error("error") {}
};

inline constexpr int kResultSuccess = 0;
inline constexpr int kResultVerificationFailed = 98;
inline constexpr int kResultOther = 99;

// The text of a result code.
std::string ErrorText(int code);

} // namespace vantor::backup
