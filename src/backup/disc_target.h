#pragma once
// The disc target: an archive in numbered volumes on CD/DVD discs, one volume per disc,
// each volume a file "NAME.001", "NAME.002", ... at the root of an ISO 9660 disc.
//
// Writing: the volumes are staged in a private folder of the cache folder and each one is
// burnt (and verified) with the data burner onto the disc in the drive as soon as it is
// complete, while the next one is being written; a staged volume is deleted once its
// disc is burnt and verified, so at most two volumes wait on the hard disk. Between two
// volumes the tray opens and the next blank disc is asked for; the drive is polled until
// one is in. A used disc (one that holds anything) is refused with a message and never
// written over, and so is a disc too small for a volume. The volume size is the user's,
// or, when none is given, what the first disc holds.
//
// Reading: each disc is asked for in turn and found by the volume file it holds; the
// file is read straight from the disc (session import and READ(10)), no mount needed.

#include "backup/archive_stream.h"

#include <cstdint>
#include <memory>

namespace vantor::backup {

// Blocks a volume's disc needs besides the volume's own: the ISO 9660 and Joliet
// descriptors, path tables and folders, the track's run-out and a margin.
inline constexpr std::uint32_t kDiscReserveBlocks = 1024;

// The volume size for a disc with `freeBlocks` writable blocks: whole archive blocks that
// fit beside the file system (0 when not even one does).
std::int64_t DiscVolumeSize(std::uint32_t freeBlocks);

// Opens the disc target of the options (write or read); throws the engine's error classes.
std::unique_ptr<TArchiveTarget> openDiscTarget(const TStreamOptions &options);

} // namespace vantor::backup
