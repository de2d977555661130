/*
 * Tests TFileViewer, the widget that picks and fills one viewer per file, together with
 * ChooseViewer, which decides the kind from extension, size, leading bytes and options. Sample
 * files are written into a temporary folder, loaded with Load and awaited with WaitSettled, since
 * decoding, rendering and conversion run in the background. Kind, the text and hex rows, the image
 * view and the message state are then read back. Open descriptors under /proc/self/fd show when a
 * viewer lets go of a file. PreviewOfficeTest replaces LibreOffice by a shell script on PATH and
 * points TMPDIR at the test folder to watch conversions, time limits and cancellation.
 */
#include "PreviewTestKit.h"

#include "preview/ImageView.h"
#include "preview/OfficeConverter.h"
#include "preview/PreviewKind.h"
#include "preview/TextHexViewer.h"
#include "preview/WebViewer.h"

#include <QBuffer>
#include <QLabel>
#include <QScrollBar>
#include <QTextDocument>
#include <QUrl>

#include <csignal>
#include <fstream>

#if VELTROSA_HAVE_IMAGES
#include "images/TestPictures.h"
#endif

using namespace previewtest;

namespace {

class PreviewViewerTest : public ::testing::Test {
protected:
  // Creates the application object before any widget of a test is made.
  PreviewViewerTest() { App(); }

  // A panel viewer at a usual size, shown offscreen.
  std::unique_ptr<TFileViewer> PanelViewer(TFileViewer::TRole role = TFileViewer::TRole::Panel) {
    // The role selects panel or window behaviour; the two differ in how much of a PDF stays open,
    // as NoFileStaysOpenAfterMovingOn checks.
    auto viewer = std::make_unique<TFileViewer>(role);
    // The picture checks compare the shrunk width against this 400 pixel width.
    viewer->resize(400, 300);
    viewer->show();
    return viewer;
  }

  TViewerKind Shown(TFileViewer& viewer, const fs::path& file) {
    // Non-fatal checks, so a failed load still returns a Kind, and the caller's own checks run and
    // name the file.
    EXPECT_TRUE(viewer.Load(U16(file))) << file;
    EXPECT_TRUE(WaitSettled(viewer));
    return viewer.Kind();
  }

  testkit::TempDir dir;
};

// Names the kinds so EXPECT_STREQ prints readable values on a mismatch; a value outside the
// enumerators falls through the switch to a question mark.
const char* KindName(TViewerKind kind) {
  switch (kind) {
    case TViewerKind::Image: return "Image";
    case TViewerKind::Pdf: return "Pdf";
    case TViewerKind::Text: return "Text";
    case TViewerKind::Hex: return "Hex";
    case TViewerKind::Media: return "Media";
    case TViewerKind::Web: return "Web";
    case TViewerKind::Office: return "Office";
  }
  return "?";
}

}  // namespace

TEST_F(PreviewViewerTest, ViewerChoiceByExtensionAndContent) {
  const std::string png = [] {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    SamplePicture(8, 8).save(&buffer, "PNG");
    return bytes.toStdString();
  }();
  // Only the signature; the PDF case gives a size of 9, which is the length of this string.
  const std::string pdf = "%PDF-1.4\n";
  const std::string text = "first line\nsecond line\n";
  const std::string binary = BinaryBytes(4096);
  // size is passed apart from head, so size limits can be tested without writing that many bytes.
  // options is a pair: the first value is the Office preview option and the second is whether
  // LibreOffice is available, as the comments on the docx and doc cases show.
  struct Case {
    const char* ext;
    std::string head;
    std::int64_t size;
    TViewerOptions options;
    TViewerKind expected;
  } cases[] = {
      {"jpg", binary, 4096, {}, TViewerKind::Image},   // the extension decides for pictures
      {"jpeg", "", 0, {}, TViewerKind::Image},
      {"tif", "", 0, {}, TViewerKind::Image},
      {"webp", "", 0, {}, TViewerKind::Image},         // from the extra image-format plugins
      {"pdf", text, 20, {}, TViewerKind::Pdf},
      {"mp3", binary, 4096, {}, TViewerKind::Media},
      {"mkv", binary, 4096, {}, TViewerKind::Media},
      {"html", text, 20, {}, TViewerKind::Web},
      {"html", text, WebPreviewLimit, {}, TViewerKind::Text},
      {"xml", text, WebPreviewLimit - 1, {}, TViewerKind::Web},
      {"xml", text, WebPreviewLimit, {}, TViewerKind::Text},
      {"docx", binary, 4096, {true, true}, TViewerKind::Office},
      {"docx", binary, 4096, {false, true}, TViewerKind::Hex},   // option off
      {"doc", binary, 4096, {true, false}, TViewerKind::Hex},    // LibreOffice missing
      {"rtf", "{\\rtf1 plain}", 12, {true, false}, TViewerKind::Text},
      {"txt", text, 20, {}, TViewerKind::Text},
      {"txt", binary, 4096, {}, TViewerKind::Hex},      // the content decides for the rest
      {"", text, 20, {}, TViewerKind::Text},
      {"dat", png, 100, {}, TViewerKind::Image},        // signatures of unknown extensions
      {"", pdf, 9, {}, TViewerKind::Pdf},
      {"bin", binary, 4096, {}, TViewerKind::Hex},
      {"log", "", 0, {}, TViewerKind::Text},            // an empty file
      {"txt", std::string("\xff\xfeh\0i\0", 6), 6, {}, TViewerKind::Text},  // UTF-16 with BOM
      {"txt", "caf\xe9 cr\xe8me\n", 11, {}, TViewerKind::Text},             // Latin-1
  };
  // Each case is checked on its own, and the message names the extension and size of a failing
  // one.
  for (const Case& c : cases)
    EXPECT_STREQ(KindName(ChooseViewer(QString::fromLatin1(c.ext), c.size, c.head, c.options)), KindName(c.expected))
        << "." << c.ext << " of " << c.size << " bytes";
}

TEST_F(PreviewViewerTest, LoadsEachFileIntoItsViewer) {
  // One viewer takes every file in turn, so each load must replace the previous kind and content.
  auto viewer = PanelViewer();
  const auto root = dir.path();
  EXPECT_EQ(Shown(*viewer, WritePicture(root / "photo.jpg", 800, 600, "JPEG")), TViewerKind::Image);
  EXPECT_FALSE(viewer->MessageShown());
  // Shrunk to the view when decoded, the original size kept for the zoom.
  EXPECT_LE(viewer->ImageView()->Image().width(), 400);
  EXPECT_EQ(viewer->ImageView()->OriginalSize(), QSize(800, 600));

  // An upper-case name and extension still select the PDF viewer.
  EXPECT_EQ(Shown(*viewer, WritePdf(root / "REPORT.PDF", 3)), TViewerKind::Pdf);
  EXPECT_FALSE(viewer->MessageShown());
  EXPECT_EQ(viewer->PdfPageCount(), 3);
  EXPECT_FALSE(viewer->ImageView()->Image().isNull());
  // Switching to the second page renders in the background, hence the wait before PdfPage reads 1.
  viewer->ShowPdfPage(1);
  ASSERT_TRUE(WaitSettled(*viewer));
  EXPECT_EQ(viewer->PdfPage(), 1);

  EXPECT_EQ(Shown(*viewer, WriteBytes(root / "notes.txt", "alpha\tbeta\r\ngamma\n")), TViewerKind::Text);
  // The tab after alpha pads to column 8 with three spaces, and the CRLF and LF endings both end a
  // row without leaving a carriage return.
  EXPECT_EQ(viewer->TextViewer()->VisibleRows(), QStringList({"alpha   beta", "gamma"}));

  // Forty bytes at sixteen per row give three rows, the last holding eight bytes. BinaryBytes
  // makes 0, 37, 74 and 111 the first bytes, shown as 00 25 4A 6F, and the third row starts at
  // offset 0x20, which is 32.
  EXPECT_EQ(Shown(*viewer, WriteBytes(root / "data.bin", BinaryBytes(40))), TViewerKind::Hex);
  const QStringList rows = viewer->TextViewer()->VisibleRows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_TRUE(rows[0].startsWith("00000000  00 25 4A 6F")) << rows[0].toStdString();
  EXPECT_TRUE(rows[2].startsWith("00000020  ")) << rows[2].toStdString();

  EXPECT_EQ(Shown(*viewer, WriteBytes(root / "page.htm", "<html><body><h1>Title</h1><p>Body</p></body></html>")),
            TViewerKind::Web);
  // The web viewer shows the page's text, not its markup.
  EXPECT_TRUE(viewer->WebViewer()->toPlainText().contains("Title"));

  // A picture under a name that does not say so.
  EXPECT_EQ(Shown(*viewer, WritePicture(root / "picture.dat", 64, 48, "PNG")), TViewerKind::Image);
  // The .dat name says nothing, so the PNG signature picks the image viewer, and the picture
  // decodes at 64 by 48.
  EXPECT_EQ(viewer->ImageView()->OriginalSize(), QSize(64, 48));
}

TEST_F(PreviewViewerTest, HeifPicturesAreShownThoughQtCannotReadThem) {
#if VELTROSA_HAVE_IMAGES
  const testpics::TRgb photo = testpics::MakePhoto(5, 320, 240);
  const std::string heif = testpics::EncodeHeif(photo);
  // An empty result means no encoder is available, so the test is skipped rather than failed.
  if (heif.empty()) GTEST_SKIP() << "libheif has no HEVC or AV1 encoder here";
  auto viewer = PanelViewer();
  // Two known extensions and no extension at all, so the content alone must be enough for HEIF.
  for (const char* name : {"IMG_0001.HEIC", "photo.avif", "no-extension"}) {
    EXPECT_EQ(Shown(*viewer, WriteBytes(dir.path() / name, heif)), TViewerKind::Image) << name;
    EXPECT_FALSE(viewer->MessageShown()) << name;
    EXPECT_EQ(viewer->ImageView()->OriginalSize(), QSize(320, 240)) << name;
    // The colours of the picture, not a grey or empty stand-in.
    const QImage shown = viewer->ImageView()->Image();
    ASSERT_FALSE(shown.isNull()) << name;
    // The centre of the shown picture is compared with the centre pixel of the 320 by 240 source,
    // allowing 40 per channel for lossy encoding and scaling.
    const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    const std::uint8_t* original = photo.at(160, 120);
    EXPECT_NEAR(centre.red(), original[0], 40) << name;
    EXPECT_NEAR(centre.green(), original[1], 40) << name;
    EXPECT_NEAR(centre.blue(), original[2], 40) << name;
  }
  // A damaged one gives the viewer's message, as any damaged picture does.
  EXPECT_EQ(Shown(*viewer, WriteBytes(dir.path() / "cut.heic", heif.substr(0, heif.size() / 3))),
            TViewerKind::Image);
  // A third of the file still selects the image viewer, and the failed decode shows a message.
  EXPECT_TRUE(viewer->MessageShown());
#else
  GTEST_SKIP() << "this build has no picture decoders";
#endif
}

TEST_F(PreviewViewerTest, TextEncodingsAreDetected) {
  auto viewer = PanelViewer();
  const auto root = dir.path();
  // Explicit lengths keep the zero bytes; after the little-endian BOM the pairs decode to a, e
  // acute, newline and b, giving two rows.
  Shown(*viewer, WriteBytes(root / "utf16le.txt", std::string("\xff\xfe" "a\0\xe9\0\n\0b\0", 10)));
  EXPECT_EQ(viewer->TextViewer()->VisibleRows(), QStringList({QString::fromUtf8("a\xc3\xa9"), "b"}));
  // Big-endian with its BOM: x, newline and y in 8 bytes, with no final newline.
  Shown(*viewer, WriteBytes(root / "utf16be.txt", std::string("\xfe\xff\0x\0\n\0y", 8)));
  EXPECT_EQ(viewer->TextViewer()->VisibleRows(), QStringList({"x", "y"}));
  // The UTF-8 BOM is dropped and does not appear in the row.
  Shown(*viewer, WriteBytes(root / "utf8.txt", "\xef\xbb\xbf" "gr\xc3\xbc\xc3\x9f" "e\n"));
  EXPECT_EQ(viewer->TextViewer()->VisibleRows(), QStringList({QString::fromUtf8("gr\xc3\xbc\xc3\x9f" "e")}));
  // 0xE9 on its own is not valid UTF-8, so Latin-1 is chosen and maps it to e acute.
  Shown(*viewer, WriteBytes(root / "latin1.txt", "caf\xe9\n"));
  EXPECT_EQ(viewer->TextViewer()->Encoding(), TTextEncoding::Latin1);
  EXPECT_EQ(viewer->TextViewer()->VisibleRows(), QStringList({QString::fromUtf8("caf\xc3\xa9")}));
}

TEST_F(PreviewViewerTest, XmlBelowFiveMiBIsAPageAndFromFiveMiBText) {
  auto viewer = PanelViewer();
  const std::string head = "<?xml version=\"1.0\"?>\n<root>\n";
  const std::string tail = "</root>\n";
  // Lines of elements up to the exact size, padded in the last line.
  const auto xml = [&](const char* name, std::size_t size) {
    std::string body;
    const std::string item = "  <item>value</item>\n";
    while (head.size() + body.size() + item.size() + tail.size() + 1 < size) body += item;
    // The remaining gap is filled with spaces and a newline, so head, body and tail sum exactly to
    // size; size must be at least head plus tail plus one byte.
    body += std::string(size - head.size() - body.size() - tail.size() - 1, ' ') + "\n";
    return WriteBytes(dir.path() / name, head + body + tail);
  };
  // The file is exactly one byte under the limit.
  ASSERT_EQ(fs::file_size(xml("small.xml", WebPreviewLimit - 1)), WebPreviewLimit - 1);
  EXPECT_EQ(Shown(*viewer, dir.path() / "small.xml"), TViewerKind::Web);
  EXPECT_TRUE(viewer->WebViewer()->toPlainText().startsWith("<?xml"));  // the markup is shown
  // At exactly the limit, and with an upper-case extension, the file goes to the text viewer, and
  // its first row is the XML declaration.
  EXPECT_EQ(Shown(*viewer, xml("large.XML", WebPreviewLimit)), TViewerKind::Text);
  EXPECT_EQ(viewer->TextViewer()->VisibleRows().value(0), "<?xml version=\"1.0\"?>");
}

TEST_F(PreviewViewerTest, TwoGiBSparseFileOpensInTheHexView) {
  const fs::path file = dir.path() / "sparse.img";
  WriteBytes(file, "");
  const std::int64_t size = std::int64_t{1} << 31;
  // truncate sets the size to 2^31 without writing the bytes in between, which read back as zero.
  ASSERT_EQ(::truncate(file.c_str(), size), 0);
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // The last five bytes, 0x01 followed by tail, end at offset 2^31 - 1.
    f.seekp(size - 5);
    f.write("\x01tail", 5);
  }
  auto viewer = PanelViewer();
  EXPECT_EQ(Shown(*viewer, file), TViewerKind::Hex);
  TTextHexViewer* hex = viewer->TextViewer();
  // The size, 2147483648, is one more than the largest 32-bit signed int.
  EXPECT_EQ(hex->FileSize(), size);
  EXPECT_TRUE(hex->VisibleRows().value(0).startsWith("00000000  00 00 00 00"));
  // Asking for the very end shows the last row at 0x7FFFFFF0, which is 2^31 - 16. Its bytes 11 to
  // 15 hold 01 74 61 69 6C, and its text column shows the unprintable 0x01 as a dot.
  hex->ScrollToOffset(size);
  const QStringList rows = hex->VisibleRows();
  ASSERT_FALSE(rows.isEmpty());
  EXPECT_TRUE(rows.last().startsWith("7FFFFFF0  00 00 00 00 00 00 00 00  00 00 00 01 74 61 69 6C"))
      << rows.last().toStdString();
  EXPECT_TRUE(rows.last().endsWith(".tail"));
  // Scrolling moves by rows; the scroll bar reaches the end.
  hex->ScrollToOffset(0);
  // One Down step moves the top by one row of 16 bytes.
  QTest::keyClick(hex, Qt::Key_Down);
  EXPECT_EQ(hex->TopOffset(), 16);
  QTest::keyClick(hex, Qt::Key_End, Qt::ControlModifier);
  // The scroll bar's maximum must reach the last row, 0x7FFFFFF0.
  hex->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(hex->VisibleRows().last().left(8), "7FFFFFF0");
}

TEST_F(PreviewViewerTest, LongTextScrollsByLines) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  auto viewer = PanelViewer();
  Shown(*viewer, WriteBytes(dir.path() / "long.txt", text));
  TTextHexViewer* view = viewer->TextViewer();
  view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(view->VisibleRows().value(0), "line 1");
  view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(view->VisibleRows().last(), "line 4999");
  // One step back from the end moves the last visible row back by one line.
  view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(view->VisibleRows().last(), "line 4998");
}

TEST_F(PreviewViewerTest, DamagedPictureAndDamagedPdfGiveAMessage) {
  const auto root = dir.path();
  // A picture header followed by 500 bytes that are not picture data.
  const fs::path picture = WriteBytes(root / "broken.jpg", std::string("\xff\xd8\xff\xe0", 4) + BinaryBytes(500));
  // The PDF signature with a body that is not a valid document.
  const fs::path pdf = WriteBytes(root / "broken.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >>\ngarbage\n");
  const fs::path truncated = root / "truncated.pdf";
  {
    // The first third of a valid two-page PDF, cut inside its data.
    const std::string whole = testkit::ReadFileBytes(WritePdf(root / "whole.pdf", 2));
    WriteBytes(truncated, whole.substr(0, whole.size() / 3));
  }
  // Both roles must turn each damaged file into the same message.
  for (const auto role : {TFileViewer::TRole::Panel, TFileViewer::TRole::Window}) {
    auto viewer = PanelViewer(role);
    for (const fs::path& file : {picture, pdf, truncated}) {
      Shown(*viewer, file);
      EXPECT_TRUE(viewer->MessageShown()) << file;
      EXPECT_EQ(viewer->MessageText(), "Invalid file.") << file;
    }
    // The next good file brings the viewers back.
    Shown(*viewer, WritePicture(root / "good.png", 30, 20, "PNG"));
    EXPECT_FALSE(viewer->MessageShown());
  }
}

TEST_F(PreviewViewerTest, NoFileStaysOpenAfterMovingOn) {
  const auto root = dir.path();
  const fs::path text = WriteBytes(root / "a.txt", "text\n");
  const fs::path pdf = WritePdf(root / "b.pdf", 2);
  const fs::path picture = WritePicture(root / "c.png", 50, 50, "PNG");
  const fs::path media = WriteBytes(root / "d.wav", BinaryBytes(100));

  auto panel = PanelViewer();
  Shown(*panel, text);
  EXPECT_EQ(OpenDescriptorsOn(text), 1);  // the text viewer reads pages while it is shown
  Shown(*panel, pdf);
  EXPECT_EQ(OpenDescriptorsOn(text), 0);
  EXPECT_EQ(OpenDescriptorsOn(pdf), 0);   // the panel keeps only the rendered page
  Shown(*panel, picture);
  EXPECT_EQ(OpenDescriptorsOn(picture), 0);
  Shown(*panel, text);
  // ReleaseFile lets go of the text file while it is still the one shown.
  panel->ReleaseFile();
  EXPECT_EQ(OpenDescriptorsOn(text), 0);

  auto window = PanelViewer(TFileViewer::TRole::Window);
  Shown(*window, pdf);
  EXPECT_FALSE(window->MessageShown());
  EXPECT_GE(OpenDescriptorsOn(pdf), 1);  // all pages in one scrollable view
  Shown(*window, media);
  // Moving to another file in the window role closes the PDF.
  EXPECT_EQ(OpenDescriptorsOn(pdf), 0);
  // Clear releases the media file as well.
  window->Clear();
  EXPECT_EQ(OpenDescriptorsOn(media), 0);
}

TEST_F(PreviewViewerTest, WebPagesLoadNothingFromOutside) {
  const auto root = dir.path();
  WritePicture(root / "local.png", 10, 10, "PNG");
  WriteBytes(root / "style.css", "h1 { color: red }");
  // The page refers to a relative image, a stylesheet, an absolute file URL, a remote image and a
  // link, and it has a script that would write text if it ran.
  const fs::path page = WriteBytes(root / "page.html",
      "<html><head><link rel=stylesheet href=style.css></head><body>"
      "<img src=\"local.png\"><img src=\"file://" + (root / "local.png").string() + "\">"
      "<img src=\"http://example.invalid/x.png\"><a href=\"http://example.invalid/\">link</a>"
      "<script>document.write('ran')</script></body></html>");
  auto viewer = PanelViewer();
  ASSERT_EQ(Shown(*viewer, page), TViewerKind::Web);
  QTextDocument* document = viewer->WebViewer()->document();
  // None of these resources may have been fetched into the document.
  for (const char* url : {"local.png", "style.css", "http://example.invalid/x.png"})
    EXPECT_FALSE(document->resource(QTextDocument::ImageResource, QUrl(url)).isValid()) << url;
  EXPECT_FALSE(document->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(
      QString::fromStdString((root / "local.png").string()))).isValid());
  EXPECT_FALSE(viewer->WebViewer()->toPlainText().contains("ran"));
  // Links are not followed on click.
  EXPECT_FALSE(viewer->WebViewer()->openLinks());
}

// LibreOffice itself is not installed here: a stand-in script on PATH plays its part.
class PreviewOfficeTest : public PreviewViewerTest {
protected:
  // PATH and TMPDIR are saved for the destructor, and TMPDIR points into the test folder so that
  // conversion leftovers show up there.
  PreviewOfficeTest() : oldPath_(qgetenv("PATH")), oldTmp_(qgetenv("TMPDIR")) {
    fs::create_directories(dir.path() / "tmp");
    qputenv("TMPDIR", QByteArray::fromStdString((dir.path() / "tmp").string()));
    bin_ = dir.path() / "bin";
    fs::create_directories(bin_);
    converted_ = WritePdf(dir.path() / "converted.pdf", 2);
    // A name starting with a dash, which the fake script would skip as an option; the conversion
    // test expects the document to arrive under a plain name instead.
    document_ = WriteBytes(dir.path() / "docs" / "-letter.docx", "PK\x03\x04" + BinaryBytes(300));
  }
  // Restores PATH, and removes TMPDIR again when it was empty or unset before.
  ~PreviewOfficeTest() override {
    qputenv("PATH", oldPath_);
    if (oldTmp_.isEmpty()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", oldTmp_);
  }

  // A "libreoffice" that runs `body` with $outdir and $input set from its arguments.
  void FakeOffice(const std::string& body) {
    const fs::path script = bin_ / "libreoffice";
    // The script first writes its own PID. It then takes the argument after --outdir as outdir,
    // skips other dash arguments and keeps the last remaining argument as input.
    WriteBytes(script, "#!/bin/sh\necho $$ > '" + (dir.path() / "pid").string() + "'\n"
               "while [ $# -gt 0 ]; do case \"$1\" in --outdir) outdir=$2; shift;; -*) ;; *) input=$1;; esac; shift; done\n" +
               body + "\n");
    // owner_all replaces the permissions with read, write and execute for the owner, which makes
    // the script runnable.
    fs::permissions(script, fs::perms::owner_all);
    // The test bin folder comes first so libreoffice is found there, and the system folders stay
    // on PATH for sh, cp and sleep.
    UsePath(bin_.string() + ":/usr/bin:/bin");
  }
  void UsePath(const std::string& path) { qputenv("PATH", QByteArray::fromStdString(path)); }
  pid_t ScriptPid() {
    // The leading zero lets a PID file that is empty or not yet written parse as 0 instead of
    // making std::stol throw; "0" followed by 4242 still reads as 4242.
    return static_cast<pid_t>(std::stol("0" + testkit::ReadFileBytes(dir.path() / "pid")));
  }

  QByteArray oldPath_, oldTmp_;
  fs::path bin_, converted_, document_;
};

// The fake exits with 3 on an unexpected input name and 4 on an unreadable input; otherwise it
// copies the two-page PDF in as the result.
TEST_F(PreviewOfficeTest, ConvertsToPdfWhenLibreOfficeIsThere) {
  // The document reaches LibreOffice under a plain name in a private folder.
  FakeOffice("case \"$input\" in */document.docx) ;; *) exit 3;; esac\n"
             "[ -r \"$input\" ] || exit 4\ncp '" + converted_.string() + "' \"$outdir/document.pdf\"");
  // Both roles must show the converted document without a message, and only the panel's page count
  // is checked.
  for (const auto role : {TFileViewer::TRole::Panel, TFileViewer::TRole::Window}) {
    auto viewer = PanelViewer(role);
    EXPECT_EQ(Shown(*viewer, document_), TViewerKind::Office);
    EXPECT_FALSE(viewer->MessageShown()) << viewer->MessageText().toStdString();
    if (role == TFileViewer::TRole::Panel) {
      EXPECT_EQ(viewer->PdfPageCount(), 2);
    }
    // Clear ends this viewer's use of the converted file before the next role's viewer starts.
    viewer->Clear();
  }
}

TEST_F(PreviewOfficeTest, FallsBackToTheBytesWithoutLibreOfficeOrOnFailure) {
  // A PATH holding only a missing folder makes LibreOffice unavailable, so the document falls back
  // to hex.
  UsePath((dir.path() / "empty").string());
  ASSERT_FALSE(TOfficeConverter::Available());
  auto viewer = PanelViewer();
  EXPECT_EQ(Shown(*viewer, document_), TViewerKind::Hex);

  FakeOffice("exit 1");
  // A failing conversion also falls back to hex and, unlike a damaged file, shows no message.
  EXPECT_EQ(Shown(*viewer, document_), TViewerKind::Hex);
  EXPECT_FALSE(viewer->MessageShown());

  // A conversion that hangs is stopped at the time limit.
  FakeOffice("exec sleep 30");
  // 300 ms is far below the 30 s sleep.
  viewer->SetOfficeTimeLimit(300);
  EXPECT_EQ(Shown(*viewer, document_), TViewerKind::Hex);
  // kill with signal 0 only probes; a nonzero result means the recorded process can no longer be
  // signalled.
  EXPECT_NE(::kill(ScriptPid(), 0), 0);

  // The option turned off.
  FakeOffice("cp '" + converted_.string() + "' \"$outdir/document.pdf\"");
  // With the option off, even a working converter is not used.
  viewer->SetOfficeEnabled(false);
  EXPECT_EQ(Shown(*viewer, document_), TViewerKind::Hex);
}

TEST_F(PreviewOfficeTest, AConversionIsAbandonedWhenTheSelectionMovesOn) {
  FakeOffice("exec sleep 30");
  auto viewer = PanelViewer();
  // Load returns at once while the conversion keeps running.
  ASSERT_TRUE(viewer->Load(U16(document_)));
  // Waits until the script has started and written a nonzero PID, because the file may exist
  // before its content does.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(dir.path() / "pid") && ScriptPid() > 0; }, 5000));
  EXPECT_TRUE(viewer->Busy());
  const pid_t pid = ScriptPid();
  // Loading another file must stop the pending conversion, and the text file is shown as usual.
  EXPECT_EQ(Shown(*viewer, WriteBytes(dir.path() / "next.txt", "next\n")), TViewerKind::Text);
  EXPECT_NE(::kill(pid, 0), 0);
  // Nothing of the conversion is left behind.
  EXPECT_TRUE(fs::is_empty(dir.path() / "tmp"));
}
