/*
 * Keeps one process-wide table from drive name to the name of its holder's job and an optional
 * cancel function. claim adds an entry only for a non-empty drive that is free, and returns a
 * Claim whose destruction removes that entry; each addition and each removal emits changed.
 */
#include "app/drives/drive_use.h"

#include <QStringList>

namespace vantor::app {

DriveUse& DriveUse::instance() {
  static DriveUse use;
  return use;
}

DriveUse::Claim::~Claim() { DriveUse::instance().release(drive_); }

std::unique_ptr<DriveUse::Claim> DriveUse::claim(const QString& drive, const QString& job,
                                                 std::function<void()> cancel) {
  // A second claim on a held drive gets nullptr, and the first holder keeps the drive.
  if (drive.isEmpty() || inUse(drive)) {
    return nullptr;
  }
  holders_[drive] = {job, std::move(cancel)};
  emit changed(drive);
  return std::unique_ptr<Claim>(new Claim(drive));
}

bool DriveUse::inUse(const QString& drive) const { return holders_.count(drive) != 0; }

QString DriveUse::holder(const QString& drive) const {
  const auto it = holders_.find(drive);
  return it == holders_.end() ? QString() : it->second.job;
}

QString DriveUse::describe() const {
  QStringList parts;
  for (const auto& [drive, holder] : holders_) {
    parts << QStringLiteral("%1: %2").arg(drive, holder.job);
  }
  return parts.join(QStringLiteral(", "));
}

void DriveUse::cancelAll() {
  // The cancel functions are copied first, so a cancel that releases its claim cannot erase
  // entries from under this loop.
  std::vector<std::function<void()>> cancels;
  for (const auto& [drive, holder] : holders_) {
    if (holder.cancel) {
      cancels.push_back(holder.cancel);
    }
  }
  for (const auto& cancel : cancels) {
    cancel();
  }
}

int DriveUse::count() const { return static_cast<int>(holders_.size()); }

void DriveUse::release(const QString& drive) {
  // erase returns 0 for a drive that is not held, so a second release emits nothing.
  if (holders_.erase(drive)) {
    emit changed(drive);
  }
}

} // namespace vantor::app
