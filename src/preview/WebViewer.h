#pragma once
// Shows small HTML files as pages and small XML files as their markup. Nothing outside the
// file is ever loaded (no pictures, style sheets or links, remote or local), nothing runs,
// and links do not navigate. The file is read whole and closed at once.
#include <QTextBrowser>

#include <string>

class TWebViewer : public QTextBrowser {
  Q_OBJECT

public:
  explicit TWebViewer(QWidget* parent = nullptr);
  // False when the file cannot be read.
  bool Open(const std::u16string& path, bool markup);
  void Close();
};
