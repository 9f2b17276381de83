#pragma once
// The folder target: one archive file, or numbered volumes "name.001", "name.002" ...
// that are either pieces of a fixed maximum size or files on disks changed in between.

#include "backup/archive_stream.h"

#include <sys/types.h>
#include <utility>
#include <vector>

namespace vantor::backup {

// "name" plus "." and the volume number with at least three digits.
std::string volumeName(const std::string &base, int volume);
// The archive name without the extension of its last component (spanned archives).
std::string withoutExtension(const std::string &fileName);

class TFolderTarget final : public TArchiveTarget {
public:
  explicit TFolderTarget(const TStreamOptions &options);
  ~TFolderTarget() override;

  void writeBlock(const std::uint8_t *block) override;
  void readBlock(std::uint8_t *block) override;
  void finishWrite() override;
  void release() override;

  int currentVolume() const override { return volume_; }

private:
  std::string currentPath() const;
  void eraseOwnVolumes();
  void createVolume();
  void openVolumeForRead();
  void nextVolumeForWrite();
  void nextVolumeForRead();
  void closeFile();

  TStreamOptions options_;
  std::string base_;
  int volume_ = 1;
  int fd_ = -1;
  std::int64_t bytesInVolume_ = 0;
  bool lastChangeAsked_ = true;
  std::vector<std::pair<dev_t, ino_t>> created_; // volumes this run made: never erased
};

} // namespace vantor::backup
