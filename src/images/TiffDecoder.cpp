// TIFF through libtiff's RGBA interface, a band of rows at a time into the shrinker, from
// memory. libtiff's single allocations are capped; the orientation tag is applied to the
// working image (libtiff is asked for the rows in their stored order).
#include <algorithm>
#include <cstring>
#include <mutex>

#include <tiffio.h>

#include "images/ImageDecoders.h"

namespace {

struct TTiffSource {
  std::string_view Bytes;
  // Seeks may move this past the end; ReadTiff then returns 0 bytes.
  toff_t At = 0;
  char Message[200] = "";
};

tmsize_t ReadTiff(thandle_t h, void* data, tmsize_t size) {
  auto* s = static_cast<TTiffSource*>(h);
  if (size < 0 || s->At >= s->Bytes.size()) return 0;
  // A read near the end is shortened to the bytes left, which libtiff sees as a short read.
  const std::size_t n = std::min<std::uint64_t>(std::uint64_t(size), s->Bytes.size() - s->At);
  std::memcpy(data, s->Bytes.data() + s->At, n);
  s->At += n;
  return tmsize_t(n);
}
tmsize_t WriteTiff(thandle_t, void*, tmsize_t) { return 0; }
toff_t SeekTiff(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<TTiffSource*>(h);
  toff_t base = whence == SEEK_CUR ? s->At : whence == SEEK_END ? s->Bytes.size() : 0;
  s->At = base + offset;
  return s->At;
}
int CloseTiff(thandle_t) { return 0; }
toff_t SizeTiff(thandle_t h) { return static_cast<TTiffSource*>(h)->Bytes.size(); }
// Returning 0 refuses mapping; the "m" in the open mode also turns it off, so every read goes
// through ReadTiff.
int MapTiff(thandle_t, void**, toff_t*) { return 0; }
void UnmapTiff(thandle_t, void*, toff_t) {}

int OnTiffError(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* s = static_cast<TTiffSource*>(user);
  // Keeps only the latest message, which DamagedImage reports; an earlier error's text is
  // overwritten.
  std::vsnprintf(s->Message, sizeof s->Message, format, args);
  return 1;
}
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Rows decoded per call: a strip or a row of tiles (each is decoded once), at most
// kMaxBandBytes of RGBA.
constexpr std::uint64_t kMaxBandBytes = 64u << 20;

// Bands follow the file's strips or tile rows, 16 when the tag is absent, capped so one band of
// RGBA stays within 64 MiB. Width 4000 allows up to 4194 rows, so a 16-row strip stays 16.
std::uint32_t BandRows(TIFF* tiff, std::uint32_t width) {
  std::uint32_t rows = 16;
  if (TIFFIsTiled(tiff)) {
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &rows);
  } else {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
  }
  const std::uint64_t most = std::max<std::uint64_t>(1, kMaxBandBytes / (4ull * width));
  return std::uint32_t(std::clamp<std::uint64_t>(rows, 1, most));
}

struct TTiffCloser {
  TIFF* Tiff;
  ~TTiffCloser() { if (Tiff != nullptr) TIFFClose(Tiff); }
};

}  // namespace

TResult DecodeTiff(std::string_view bytes, TDecodedImage& out) {
  constexpr TImageFormat kTiff = TImageFormat::Tiff;
  TTiffSource source{bytes};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  // tmsize_t is signed, so the cap is also kept at or below SIZE_MAX / 2.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(std::min<std::uint64_t>(
                                                   kMaxDecoderMemory, SIZE_MAX / 2)));
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, &source);
  TIFF* tiff = TIFFClientOpenExt("picture", "rm", &source, ReadTiff, WriteTiff, SeekTiff,
                                 CloseTiff, SizeTiff, MapTiff, UnmapTiff, options);
  TIFFOpenOptionsFree(options);
  if (tiff == nullptr) return DamagedImage(kTiff, source.Message);
  // Closes the file on every return from here on.
  TTiffCloser closer{tiff};

  std::uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  // Missing size tags leave width or height at 0, which CheckImageSize refuses.
  if (TResult r = CheckImageSize(kTiff, width, height); !r) return r;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);

  char message[1024] = "";
  TIFFRGBAImage image;
  if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&image, tiff, 0, message))
    return DamagedImage(kTiff, message);
  // Asking for the stored orientation makes libtiff flip nothing.
  image.req_orientation = orientation;
  const std::uint32_t bandRows = BandRows(tiff, width);
  // Holds one band of packed RGBA pixels, read back with TIFFGetR/G/B.
  std::vector<std::uint32_t> band(std::size_t(width) * bandRows);
  std::vector<std::uint8_t> luma(width);
  TLumaShrinker shrinker(width, height, WorkSide(width), WorkSide(height));
  bool ok = true;
  for (std::uint32_t y = 0; y < height && ok; y += bandRows) {
    const std::uint32_t rows = std::min(bandRows, height - y);
    // Each call starts at row y of the picture, so the bands follow each other without overlap.
    image.row_offset = int(y);
    image.col_offset = 0;
    // A failing band stops the loop, and the remaining rows are never added.
    ok = TIFFRGBAImageGet(&image, band.data(), width, rows) != 0;
    for (std::uint32_t r = 0; r < rows && ok; ++r) {
      const std::uint32_t* p = band.data() + std::size_t(r) * width;
      for (std::uint32_t x = 0; x < width; ++x)
        luma[x] = Luma(TIFFGetR(p[x]), TIFFGetG(p[x]), TIFFGetB(p[x]));
      shrinker.AddRow(luma.data());
    }
  }
  // Runs before either return, whether the loop succeeded or not.
  TIFFRGBAImageEnd(&image);
  if (!ok) return DamagedImage(kTiff, source.Message);
  // An orientation tag outside 1..8 is treated as 1, the stored order unchanged.
  const int turn = orientation >= 1 && orientation <= 8 ? orientation : 1;
  out.Work = ApplyOrientation(shrinker.Finish(), turn);
  // For orientations 5..8 the sides swap: 6000 x 4000 with orientation 6 is reported as 4000 wide
  // and 6000 high.
  out.Width = OrientationSwapsSides(turn) ? height : width;
  out.Height = OrientationSwapsSides(turn) ? width : height;
  return TResult::Success();
}
