/*
 * Shows a small file in a read-only text browser. The first WebPreviewLimit bytes are read and the
 * device is closed; the bytes are then either shown as plain markup text in a detected encoding or
 * rendered as HTML. Resource loading is cut off in the document and link following in the browser,
 * so rendering reads nothing beyond those bytes.
 */
#include "preview/WebViewer.h"

#include "preview/PreviewFile.h"
#include "preview/PreviewKind.h"

#include <QFontDatabase>
#include <QStringDecoder>
#include <QTextDocument>

namespace {

// A document that never fetches a resource: QTextDocument would otherwise read local files
// named by <img> and <link> itself.
class TSealedDocument : public QTextDocument {
public:
  using QTextDocument::QTextDocument;

protected:
  // Every image or style sheet request yields an empty value, so nothing is drawn or applied for
  // it.
  QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

}  // namespace

TWebViewer::TWebViewer(QWidget* parent) : QTextBrowser(parent) {
  setDocument(new TSealedDocument(this));
  setOpenLinks(false);
  setOpenExternalLinks(false);
  // With no search paths, relative sources are not resolved against any folder.
  setSearchPaths({});
  setUndoRedoEnabled(false);
}

bool TWebViewer::Open(const std::u16string& path, bool markup) {
  Close();
  std::unique_ptr<QIODevice> device = OpenPreviewDevice(path);
  if (!device) return false;
  const QByteArray bytes = device->read(WebPreviewLimit);
  device.reset();
  if (markup) {
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const TTextEncoding encoding = DetectTextEncoding(view);
    QString text;
    if (encoding == TTextEncoding::Latin1) {
      text = QString::fromLatin1(bytes);
    } else {
      QStringDecoder decoder(encoding == TTextEncoding::Utf16LE   ? QStringConverter::Utf16LE
                             : encoding == TTextEncoding::Utf16BE ? QStringConverter::Utf16BE
                                                                  : QStringConverter::Utf8);
      text = decoder(bytes);
    }
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setLineWrapMode(QTextEdit::NoWrap);
    setPlainText(text);
  } else {
    setFont(QFont());
    setLineWrapMode(QTextEdit::WidgetWidth);
    // decoderForHtml takes the charset from a BOM or a meta declaration; when it finds none, the
    // bytes are read as UTF-8.
    QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
    setHtml(decoder.isValid() ? QString(decoder(bytes)) : QString::fromUtf8(bytes));
  }
  return true;
}

void TWebViewer::Close() { document()->clear(); }
