// JPEG through libjpeg(-turbo) with scaled decoding: a large picture is decoded at 1/2, 1/4
// or 1/8 of its size (the IDCT does the reduction), the smallest scale whose sides still
// reach the working size. The Exif orientation (APP1) is applied to the working image.
#include <csetjmp>
#include <cstdio>
#include <optional>

#include <jpeglib.h>
#include <jerror.h>

#include "images/ImageDecoders.h"

namespace {

struct TJpegError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
  bool Truncated;
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
  auto* error = reinterpret_cast<TJpegError*>(info->err);
  (*info->err->format_message)(info, error->Message);
  std::longjmp(error->Jump, 1);
}

// Warnings (corrupt data recovered) stay quiet; a file that ends early is refused, as the
// other formats refuse it, instead of comparing a picture that is gray at the bottom.
void OnJpegMessage(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
    reinterpret_cast<TJpegError*>(info->err)->Truncated = true;
}

// A progressive file with thousands of scans costs the decoder a pass each: refuse those.
constexpr int kMaxScans = 1000;
void OnJpegProgress(j_common_ptr info) {
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (info->is_decompressor && d->input_scan_number > kMaxScans) {
    auto* error = reinterpret_cast<TJpegError*>(info->err);
    std::snprintf(error->Message, sizeof error->Message, "more than %d scans", kMaxScans);
    std::longjmp(error->Jump, 1);
  }
}

int ExifOrientationOf(j_decompress_ptr info) {
  for (jpeg_saved_marker_ptr m = info->marker_list; m != nullptr; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 6) continue;
    const std::string_view data(reinterpret_cast<const char*>(m->data), m->data_length);
    if (data.substr(0, 6) != std::string_view("Exif\0\0", 6)) continue;
    return ExifOrientation(data.substr(6));
  }
  return 1;
}

// True when the data ends with the EOI marker (a file that was not cut short).
bool EndsWithEoi(std::string_view bytes) {
  return bytes.size() >= 2 && std::uint8_t(bytes[bytes.size() - 2]) == 0xFF &&
         std::uint8_t(bytes[bytes.size() - 1]) == 0xD9;
}

// Reads whole scans until every component has DC coefficients (after the first scan of a
// progressive file, as a rule), or the data ends.
void ConsumeFirstDcScans(j_decompress_ptr info) {
  for (;;) {
    const int status = jpeg_consume_input(info);
    if (status == JPEG_REACHED_EOI || status == JPEG_SUSPENDED) return;
    if (status != JPEG_SCAN_COMPLETED) continue;
    bool allDc = true;
    for (int c = 0; c < info->num_components; ++c) allDc = allDc && info->coef_bits[c][0] >= 0;
    if (allDc) return;
  }
}

}  // namespace

TResult DecodeJpeg(std::string_view bytes, TDecodedImage& out) {
  jpeg_decompress_struct info{};
  TJpegError error{};
  jpeg_progress_mgr progress{};
  // Everything with a destructor lives outside the setjmp scope or is built before it.
  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t> luma;
  TLumaImage work;
  std::optional<TLumaShrinker> shrinker;
  int orientation = 1;
  std::uint32_t width = 0, height = 0;

  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = OnJpegError;
  error.Manager.emit_message = OnJpegMessage;
  if (setjmp(error.Jump)) {
    jpeg_destroy_decompress(&info);
    return DamagedImage(TImageFormat::Jpeg, error.Message);
  }
  jpeg_create_decompress(&info);
  info.mem->max_memory_to_use = long(kMaxDecoderMemory);
  progress.progress_monitor = OnJpegProgress;
  info.progress = &progress;
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  width = info.image_width;
  height = info.image_height;
  if (TResult size = CheckImageSize(TImageFormat::Jpeg, width, height); !size) {
    jpeg_destroy_decompress(&info);
    return size;
  }
  orientation = ExifOrientationOf(&info);

  // The smallest scale 1/d (d = 8, 4, 2, 1) whose output still reaches the working size.
  unsigned denom = 8;
  while (denom > 1 && ((width + denom - 1) / denom < WorkSide(width) ||
                       (height + denom - 1) / denom < WorkSide(height)))
    denom /= 2;
  info.scale_num = 1;
  info.scale_denom = denom;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
  info.dct_method = JDCT_ISLOW;
  // Gray output needs no chroma upsampling; the working image needs no block smoothing.
  info.do_fancy_upsampling = FALSE;
  info.do_block_smoothing = FALSE;
  // A progressive file decoded at 1/8 stops after its first (DC) scan: the 1/8 scale's 1 x 1
  // inverse DCT uses only the DC coefficient of each block, so the AC scans, most of the
  // file, are not even entropy-decoded. The first DC scan may still lack its lowest bit
  // (successive approximation): at most one quantisation step of a block's mean, far below
  // what the fingerprint notices. Only for a file that ends with its EOI marker: one cut
  // short goes the whole way and is refused there.
  const bool dcOnly = info.progressive_mode && denom == 8 && EndsWithEoi(bytes);
  info.buffered_image = dcOnly ? TRUE : FALSE;
  jpeg_start_decompress(&info);
  if (dcOnly) {
    ConsumeFirstDcScans(&info);
    jpeg_start_output(&info, info.input_scan_number);
  }

  const std::uint32_t ow = info.output_width, oh = info.output_height;
  const unsigned channels = unsigned(info.output_components);
  row.resize(std::size_t(ow) * channels);
  luma.resize(ow);
  shrinker.emplace(ow, oh, WorkSide(ow), WorkSide(oh));
  while (info.output_scanline < oh) {
    JSAMPROW rows[1] = {row.data()};
    if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
    if (channels == 1) {
      shrinker->AddRow(row.data());
      continue;
    }
    // Adobe writes CMYK inverted: the stored value is the amount of paper left white.
    for (std::uint32_t x = 0; x < ow; ++x) {
      const std::uint8_t* p = row.data() + std::size_t(x) * 4;
      const unsigned k = p[3];
      luma[x] = Luma(p[0] * k / 255, p[1] * k / 255, p[2] * k / 255);
    }
    shrinker->AddRow(luma.data());
  }
  if (error.Truncated) {
    jpeg_destroy_decompress(&info);
    return DamagedImage(TImageFormat::Jpeg, "the file ends early");
  }
  // The DC-only read leaves the later scans unread: no finish, the decoder is simply freed.
  if (!dcOnly) jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);

  work = shrinker->Finish();
  // The working image keeps kWorkSide per side (the scaled output may be a little larger).
  if (work.Width != WorkSide(width) || work.Height != WorkSide(height))
    work = ShrinkLuma(work, WorkSide(width), WorkSide(height));
  out.Work = ApplyOrientation(work, orientation);
  out.Width = OrientationSwapsSides(orientation) ? height : width;
  out.Height = OrientationSwapsSides(orientation) ? width : height;
  return TResult::Success();
}
