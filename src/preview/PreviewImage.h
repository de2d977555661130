#pragma once
// The preview panel under the results grid: shows the file of the selected row and follows
// the selection. "Enable preview" at the bottom turns it off (and empties it).
//
// The main window hands it a row with ShowFile (or SetPreviewFile + PostLoadPreview); the
// load runs from the event queue after the selection change has finished, so moving quickly
// through the rows only loads where the selection comes to rest.
#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

#include "preview/GroupPictures.h"

class QCheckBox;
class TDImage;
class TFileViewer;
class TSettings;

class TPreviewImage : public QWidget {
  Q_OBJECT

public:
  // settings: the options the panel follows (read at every load); none: the defaults.
  explicit TPreviewImage(const TSettings* settings = nullptr, QWidget* parent = nullptr);
  ~TPreviewImage() override;

  // Remembers the file to show; loads nothing.
  void SetPreviewFile(const std::u16string& path);
  const std::u16string& PreviewFile() const { return previewFile_; }
  // Loads the remembered file after the current event has been handled. Several posts before
  // the queue runs give one load, of the file remembered last. `grid` gets the keyboard focus
  // back after a load, when it can take it.
  void PostLoadPreview(QWidget* grid = nullptr);
  // Loads the remembered file now. A file that no longer exists leaves the panel as it was.
  void LoadPreview();
  // The grid's selection handler in one call: when the preview is enabled, remembers the
  // record's file and record and posts a load.
  void ShowFile(const TDImage* record, QWidget* grid = nullptr);
  // The pictures of a group side by side instead of one file (the similar-images method);
  // `current` is the tile of the selected row, `record` its record. ShowFile returns to the
  // single file.
  void ShowGroup(std::vector<TGroupPicture> pictures, int current, const TDImage* record);
  bool ShowsGroup() const;
  TGroupPictures* GroupView() const { return group_; }
  // Forgets the file and the record, closes every file and shows the empty picture view.
  void ClearPreview();
  // Closes any file the panel holds open (before the preview window opens, before Perform).
  void ReleaseFile();
  void ShowPreviewMessage(const QString& text, bool show);
  bool PreviewEnabled() const;

  // The record shown (null for none): a click on the picture opens the window on it.
  const TDImage* Record() const { return record_; }
  void SetRecord(const TDImage* record) { record_ = record; }

  QCheckBox* EnableCheck() const { return enableCheck_; }
  TFileViewer* Viewer() const { return viewer_; }

signals:
  // A click on the picture (not on the PDF page buttons).
  void Clicked();
  // A click on a picture of the group shown side by side.
  void GroupPictureClicked(int index);

private:
  const TSettings* settings_ = nullptr;
  std::u16string previewFile_;
  const TDImage* record_ = nullptr;
  bool loadPosted_ = false;
  QPointer<QWidget> grid_;
  TFileViewer* viewer_ = nullptr;
  TGroupPictures* group_ = nullptr;
  QCheckBox* enableCheck_ = nullptr;
};
