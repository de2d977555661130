#pragma once
// The fingerprint cache group of the Options dialog: "Remember file fingerprints between scans"
// and a button that empties the cache, showing how much it takes now.
#include <QGroupBox>

#include <string>

class QCheckBox;
class QPushButton;

class TFingerprintCacheBox final : public QGroupBox {
  Q_OBJECT

public:
  // `cachePath`: the database (file name bytes); the program's default one when empty.
  explicit TFingerprintCacheBox(QWidget* parent, std::string cachePath = {});

  QCheckBox* RememberFingerprints = nullptr;
  QPushButton* EmptyCacheButton = nullptr;

  // Shows the cache's present size on the button.
  void UpdateSize();

private:
  void EmptyCacheButtonClick();

  std::string path_;
};
