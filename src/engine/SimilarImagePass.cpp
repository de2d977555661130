// The pass of "Similar Images": every record is read once (its fingerprint taken from the
// fingerprint cache when the file is unchanged), the pictures among them get a perceptual
// fingerprint, the similar pairs are found by the multi-index search, and the pairs are
// applied in FileList order (i, then j) with the group-forming rule of the other similarity
// methods, so the same files always give the same groups.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "engine/SimilarImagePass.h"

#include <cerrno>
#include <mutex>

#include "engine/ScanPipeline.h"

#if VELTROSA_HAVE_IMAGES


#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/ThreadPool.h"
#include "images/ImageDecoder.h"
#include "images/ImageFingerprint.h"
#include "images/ImageSearch.h"
#include "platform/PathCodec.h"

namespace {

std::mutex figuresLock;
TImagePassFigures lastFigures;

// What reading one record gave.
enum : std::uint8_t { kNotRead = 0, kNotPicture = 1, kPicture = 2, kUnreadable = 3 };

// Reads and decodes one record's file. Files whose first bytes are no supported picture
// format are not pictures (no error); a picture that cannot be read, or that the decoder
// refuses, is unreadable with the error code.
std::uint8_t ReadPicture(const TDImage& r, TDecodedImage& image, int& error) {
  std::string path;
  EncodePathInto(r.Folder.str(), path);
  EncodePathInto(r.FileName, path);
  bool notPicture = false;
  const TResult decoded = DecodeImageFile(path, image, &notPicture);
  if (decoded.ok()) return kPicture;
  if (notPicture) return kNotPicture;
  error = decoded.Code;
  return kUnreadable;
}

struct TPictureInfo {
  std::vector<TImageHash> Hashes;   // per FileList position
  std::vector<std::uint8_t> State;  // per FileList position
  std::vector<int> Errors;          // per FileList position
};

// Reads every record on the worker pool and the scan thread.
void ReadAll(TScanContext& scan, TPictureInfo& info, TImagePassFigures& figures) {
  const std::size_t n = scan.FileList.size();
  info.Hashes.assign(n, 0);
  info.State.assign(n, kNotRead);
  info.Errors.assign(n, 0);
  std::atomic<std::uint64_t> decoded{0}, fromCache{0};
  std::atomic<std::size_t> done{0};
  TScanCache* cache = scan.Cache.get();
  std::unique_ptr<TThreadPool> workers;
  if (scan.ProcessorCount > 1)
    workers = std::make_unique<TThreadPool>(scan.ProcessorCount - 1, scan.Options.Priority,
                                            std::chrono::hours(24 * 365));
  auto read = [&](std::size_t k) {
    if (scan.StopPending()) return;
    try {
      TDImage& r = *scan.FileList[k];
      if (r.Size <= 0) {
        info.State[k] = kNotPicture;
      } else if (TImageFingerprintRow hit; cache && cache->FindImage(&r, kFingerprintVersion, hit)) {
        fromCache.fetch_add(1, std::memory_order_relaxed);
        info.State[k] = hit.Status == 0 ? kPicture : kUnreadable;
        info.Errors[k] = hit.Status;
        info.Hashes[k] = hit.Hash;
        r.SetPictureSize({hit.Width, hit.Height});
      } else {
        TDecodedImage image;
        int error = 0;
        const std::uint8_t state = ReadPicture(r, image, error);
        info.State[k] = state;
        if (state == kPicture) {
          decoded.fetch_add(1, std::memory_order_relaxed);
          info.Hashes[k] = ImageFingerprint(image.Work);
          r.SetPictureSize({image.Width, image.Height});
        } else if (state == kUnreadable) {
          info.Errors[k] = error;
          decoded.fetch_add(1, std::memory_order_relaxed);
        }
        // A picture read now, or refused by the decoder, is remembered; a file that could not
        // be opened or read may be readable next time, and a non-picture is cheap to tell.
        const bool refused = state == kUnreadable && (error == EINVAL || error == EFBIG);
        if (cache && (state == kPicture || refused)) {
          TImageFingerprintRow row;
          row.AlgoVersion = kFingerprintVersion;
          row.Status = state == kPicture ? 0 : error;
          row.Hash = info.Hashes[k];
          if (state == kPicture) {
            row.Width = image.Width;
            row.Height = image.Height;
          }
          cache->NoteImage(&r, row);
        }
      }
    } catch (...) {
      scan.ReportFailure(CurrentExceptionFailure());
    }
    scan.SetPassProgress(done.fetch_add(1, std::memory_order_relaxed) + 1, n);
  };
  ParallelRange(workers.get(), n, 1, read);
  figures.Decoded = decoded.load();
  figures.FromCache = fromCache.load();
}

// The similar pairs of the pictures, as FileList positions, sorted by (i, j). With "Compare
// only files with same extensions" only pictures of one extension are paired.
std::vector<TImagePair> FindPairs(const TScanContext& scan, const TPictureInfo& info) {
  const int maxDistance = SimilarityToDistance(static_cast<int>(scan.Options.Similarity + 0.5));
  const bool turns = scan.Options.MatchRotatedImages;
  std::map<std::u16string, std::vector<std::uint32_t>> classes;
  const std::u16string none;
  for (std::size_t k = 0; k < info.State.size(); ++k)
    if (info.State[k] == kPicture)
      classes[scan.Options.ScanEqualExtOnly ? scan.FileList[k]->Extension() : none].push_back(
          static_cast<std::uint32_t>(k));
  std::vector<TImagePair> pairs;
  std::vector<TImageHash> hashes;
  for (const auto& [extension, positions] : classes) {
    hashes.clear();
    for (std::uint32_t k : positions) hashes.push_back(info.Hashes[k]);
    for (const TImagePair& p : FindSimilarPairs(hashes, maxDistance, turns))
      pairs.push_back({positions[p.First], positions[p.Second], p.Distance});
  }
  std::sort(pairs.begin(), pairs.end(), [](const TImagePair& a, const TImagePair& b) {
    return a.First != b.First ? a.First < b.First : a.Second < b.Second;
  });
  return pairs;
}

}  // namespace

bool SimilarImagesAvailable() { return true; }

TImagePassFigures LastImagePassFigures() {
  std::lock_guard<std::mutex> guard(figuresLock);
  return lastFigures;
}

void SimilarImagePass(TScanContext& scan) {
  scan.Phase.store(phComparing, std::memory_order_relaxed);
  scan.Progress.store(1, std::memory_order_relaxed);
  scan.PairProgress.Reset();
  TImagePassFigures figures;
  TPictureInfo info;
  ReadAll(scan, info, figures);
  if (scan.CheckStop()) return;
  // The unreadable pictures, in FileList order, into the scan's report and log.
  for (std::size_t k = 0; k < info.State.size(); ++k) {
    if (info.State[k] == kPicture) ++figures.Pictures;
    if (info.State[k] != kUnreadable) continue;
    ++figures.Unreadable;
    const std::u16string path = scan.FileList[k]->GetFullName();
    scan.ScanLogLine(u"Cannot read picture: " + path + u" (" + ErrnoMessage(info.Errors[k]) + u")");
    scan.UnreadableFiles.push_back({path, info.Errors[k]});
  }
  const std::vector<TImagePair> pairs = FindPairs(scan, info);
  figures.Pairs = pairs.size();
  scan.PairProgress.PairsTotal.store(pairs.size(), std::memory_order_relaxed);
  for (const TImagePair& p : pairs) {
    if (scan.CheckStop()) break;
    scan.PairProgress.PairsDone.fetch_add(1, std::memory_order_relaxed);
    if (scan.SelfScanBlocked(p.First, p.Second)) continue;
    TDImage* a = scan.FileList[p.First].get();
    TDImage* b = scan.FileList[p.Second].get();
    if (a->Group && b->Group) continue;
    scan.AddPair(a, b, static_cast<float>(DistanceToSimilarity(p.Distance)) / 100.0f, false);
    scan.PairProgress.GroupsFound.store(scan.GroupList.size(), std::memory_order_relaxed);
  }
  {
    std::lock_guard<std::mutex> guard(figuresLock);
    lastFigures = figures;
  }
  scan.Phase.store(phPreparingResults, std::memory_order_relaxed);
}

#else  // this build has no picture decoders

bool SimilarImagesAvailable() { return false; }

TImagePassFigures LastImagePassFigures() { return {}; }

void SimilarImagePass(TScanContext& scan) {
  scan.ReportFailure(TResult::Failure(
      ENOTSUP, u"This build of the program cannot read pictures (it was built without the "
               u"picture libraries), so it cannot compare similar images. Choose another "
               u"comparison method, or install a build made with libjpeg, libpng, libwebp, "
               u"libtiff, giflib and libheif."));
}

#endif
