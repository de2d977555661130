#pragma once
// Shared by the window tests: the one application object and a recorder of modal requests.
#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "TestApp.h"
#include "widgets/ModalSeam.h"
#include <QStringList>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '{' << list.join(QStringLiteral(", ")).toStdString() << '}';
}

namespace guitest {


// A path as the text the windows show and take.
inline QString PathText(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

// Removes the settings store of the test home, so the next TSettings starts from defaults.
inline bool FreshSettingsStore() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::error_code ec;
  if (config) std::filesystem::remove_all(std::filesystem::path(config) / "veltrosa", ec);
  return true;
}

// Answers every modal request: message boxes with `button`, choosers with `chosen`; keeps
// every request it saw.
struct RecordingAnswerer {
  QMessageBox::StandardButton button = QMessageBox::Ok;
  QString chosen;
  int dialogResult = 0;
  std::vector<ModalRequest> seen;

  ModalAnswerer Function() {
    return [this](const ModalRequest& r) {
      seen.push_back(r);
      ModalAnswer a;
      if (r.dialog) a.result = dialogResult;
      else a.result = button;
      a.text = chosen;
      return a;
    };
  }
  QStringList Kinds() const {
    QStringList k;
    for (const auto& r : seen) k << r.kind;
    return k;
  }
};

}  // namespace guitest
