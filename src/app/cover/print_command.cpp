/*
 * Handles the command-line cover print: it scans argv for the image, the kind and the output file.
 * When the print flag is absent it returns nullopt and the program goes on as usual. Otherwise it
 * prints the cover to PDF without a window and returns the exit code.
 */
#include "app/cover/print_command.h"

#include "app/cover/cover_canvas.h"
#include "app/cover/cover_print.h"

#include <QApplication>
#include <QFileInfo>

#include <cstring>
#include <iostream>

namespace vantor::app {

namespace {
constexpr const char* kUsage =
    "usage: vantor --print-cover IMAGE --kind cd-front|cd-back|dvd-front|disc-label -o FILE.pdf\n";
}

std::optional<int> printCoverOption(int argc, char** argv) {
  const char *image = nullptr, *kindName = nullptr, *output = nullptr;
  bool asked = false;
  for (int i = 1; i < argc; ++i) {
    // Takes the next argument as the value and steps past it; a flag that ends argv leaves its
    // value null, which the check below reports as wrong usage.
    const auto value = [&](const char*& into) {
      if (i + 1 < argc) {
        into = argv[++i];
      }
    };
    // A repeated flag overwrites the earlier value, and arguments not named here are skipped.
    if (!std::strcmp(argv[i], "--print-cover")) {
      asked = true;
      value(image);
    } else if (!std::strcmp(argv[i], "--kind")) {
      value(kindName);
    } else if (!std::strcmp(argv[i], "-o") || !std::strcmp(argv[i], "--output")) {
      value(output);
    }
  }
  if (!asked) {
    return std::nullopt;
  }
  const auto kind = kindName ? kindFromOption(QString::fromLocal8Bit(kindName)) : std::optional<CoverKind>();
  if (!image || !output || !kind) {
    std::cerr << "vantor: " << kUsage;
    return 2;
  }
  // No display is needed: the page is drawn offscreen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Only the program name is passed to Qt, so Qt sees none of the cover options.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QString why;
  const QImage picture = readPicture(QString::fromLocal8Bit(image), &why);
  if (picture.isNull()) {
    std::cerr << "vantor: cannot read " << image << ": " << why.toStdString() << "\n";
    return 1;
  }
  // A relative output name is resolved against the current directory here.
  if (!printCoverToPdf(QFileInfo(QString::fromLocal8Bit(output)).absoluteFilePath(), picture, *kind, &why)) {
    std::cerr << "vantor: " << why.toStdString() << "\n";
    return 1;
  }
  return 0;
}

} // namespace vantor::app
