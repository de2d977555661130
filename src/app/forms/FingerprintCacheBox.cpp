/*
 * Builds a group box with a check box and a button that empties a fingerprint cache database, and
 * puts the database's present size on the button's caption. The constructor settles the path once,
 * lays out the controls, fills the caption through UpdateSize and then connects the click.
 * EmptyCacheButtonClick clears the database, shows any error in a message box and refreshes the
 * caption.
 */
#include "app/forms/FingerprintCacheBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "cache/FingerprintCache.h"
#include "widgets/MsgBoxes.h"

TFingerprintCacheBox::TFingerprintCacheBox(QWidget* parent, std::string cachePath)
    : QGroupBox(QStringLiteral("Fingerprint cache"), parent),
      path_(cachePath.empty() ? TFingerprintCache::DefaultPath() : std::move(cachePath)) {
  setObjectName(QStringLiteral("FingerprintCacheBox"));
  RememberFingerprints = new QCheckBox(QStringLiteral("Remember file fingerprints between scans"), this);
  RememberFingerprints->setObjectName(QStringLiteral("RememberFingerprints"));
  RememberFingerprints->setToolTip(
      QStringLiteral("A second scan of unchanged files reads almost nothing. A file changed in "
                     "any way is read again."));
  EmptyCacheButton = new QPushButton(this);
  EmptyCacheButton->setObjectName(QStringLiteral("EmptyCacheButton"));
  auto* row = new QHBoxLayout;
  row->addWidget(EmptyCacheButton);
  row->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(RememberFingerprints);
  layout->addLayout(row);
  // UpdateSize writes the button's text, so it must run after EmptyCacheButton is created.
  UpdateSize();
  connect(EmptyCacheButton, &QPushButton::clicked, this, &TFingerprintCacheBox::EmptyCacheButtonClick);
}

void TFingerprintCacheBox::UpdateSize() {
  const std::int64_t bytes = path_.empty() ? 0 : TFingerprintCache::SizeOnDisk(path_);
  EmptyCacheButton->setText(QStringLiteral("Empty cache (%1)")
                                .arg(QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat)));
  // At zero bytes the button is disabled, so an already empty cache cannot be emptied again.
  EmptyCacheButton->setEnabled(bytes > 0);
}

void TFingerprintCacheBox::EmptyCacheButtonClick() {
  std::u16string error;
  if (!TFingerprintCache::Clear(path_, error)) ErrorBox(QString::fromStdU16String(error), this);
  // The size is read again even when Clear failed, so the caption shows whatever is still on disk.
  UpdateSize();
}
