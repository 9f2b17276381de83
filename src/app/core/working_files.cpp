/*
 * Finds the cover designer's working folder and deletes named files in it.
 */
#include "app/core/working_files.h"

#include "platform/app_paths.h"

#include <QDir>
#include <QFile>

#include <filesystem>

namespace vantor::app {

QString workingFolder() {
  try {
    return QString::fromStdString(platform::cacheFolder().string());
  } catch (const std::filesystem::filesystem_error&) {
    return {};
  }
}

void removeWorkingFiles(const QString& folder, const QStringList& names) {
  if (folder.isEmpty()) {
    return;
  }
  const QDir dir(folder);
  for (const QString& name : names) {
    QFile::remove(dir.filePath(name));
  }
}

} // namespace vantor::app
