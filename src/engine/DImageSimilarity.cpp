// The similar-content measure of a record pair: TDImage::BinarySimilarity.
// 64-bit file sizes and offsets also in 32-bit builds.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>
#include <span>

#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "engine/Diff.h"
#include "engine/MemPools.h"
#include "engine/SimilarPasses.h"
#include "engine/SuffixCache.h"
#include "engine/ThreadPool.h"
#include "platform/FileDescriptor.h"
#include "platform/PathCodec.h"

namespace {

// One file opened for the measure, read from its start. It must still have the size the walk
// saw: a file that shrank or grew since would be measured on other bytes than were listed.
class TFileChunkSource final : public TChunkSource {
public:
  // Opens the record's file; 0, or the errno of why it cannot be measured.
  int Open(const TDImage& record) {
    remaining_ = record.Size;
    const std::string path = EncodePath(record.GetFullName());
    // O_NONBLOCK: a name that became a FIFO must not block the worker; O_NOFOLLOW as the walk
    // never reports links to files.
    fd_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd_) return error_ = errno;
    struct stat st {};
    if (::fstat(fd_.Get(), &st) != 0) return Fail(errno);
    if (!S_ISREG(st.st_mode)) return Fail(EINVAL);
    if (st.st_size != record.Size) return Fail(ESTALE);  // changed since the scan listed it
    return 0;
  }

  std::int32_t ReadChunk(std::uint8_t* buf, std::int32_t n) override {
    const std::int64_t want = std::min<std::int64_t>(n, remaining_);
    std::int64_t done = 0;
    while (done < want) {
      const ssize_t got = ::read(fd_.Get(), buf + done, static_cast<std::size_t>(want - done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {  // a read error, or the file ended early: it shrank
        error_ = got < 0 ? errno : ESTALE;
        return -1;
      }
      done += got;
    }
    remaining_ -= done;
    return static_cast<std::int32_t>(done);
  }

  // The errno of the last failure (0 when none).
  int Error() const { return error_; }

private:
  int Fail(int error) {
    fd_.Reset();
    return error_ = error;
  }

  TFileDescriptor fd_;
  std::int64_t remaining_ = 0;
  int error_ = 0;
};

// A stopped scan or a job the worker pool gave up ends the measurement between chunks.
bool MeasureNoLongerWanted(const std::stop_token& stop) {
  return stop.stop_requested() || TThreadPool::CurrentJobAbandoned();
}

// The outcome of a pair measure, with the similarity filled in (m: the smaller size).
TDiffOutcome Finished(TDiffOutcome out, std::int64_t m, int error) {
  if (out.End == TDiffEnd::Measured) out.Similarity = SimilarityFromCount(out.Count, m);
  if (out.End == TDiffEnd::Failed) out.Error = error;
  return out;
}

// The outcome of a pair whose contents are equal.
TDiffOutcome EqualContents() { return {TDiffEnd::Measured, 0, 1.0f, 0}; }

}  // namespace

TDiffOutcome TDImage::BinarySimilarity(TDImage& other, TByteArrayPool& mainPool,
                                       TByteArrayPool& bytePool, TIntArrayPool& intPool,
                                       double threshold, std::stop_token stop) {
  if (Size == other.Size && ContentEquals(other, mainPool)) return EqualContents();

  // The smaller file is old, the larger new; with equal sizes the other record is old.
  const bool otherIsOld = other.Size <= Size;
  const TDImage& oldRecord = otherIsOld ? other : *this;
  const TDImage& newRecord = otherIsOld ? *this : other;
  const std::int64_t m = oldRecord.Size;

  TPooledBuffer<std::uint8_t> oldChunk(bytePool), newChunk(bytePool);
  TPooledBuffer<std::int32_t> I(intPool), V(intPool);
  if (!oldChunk || !newChunk || !I || !V) return {TDiffEnd::Failed, 0, 0.0f, ENOMEM};
  const TDiffBuffers buffers{
      std::span<std::uint8_t>(oldChunk.get(), bytePool.BufferLength()),
      std::span<std::uint8_t>(newChunk.get(), bytePool.BufferLength()),
      std::span<std::int32_t>(I.get(), intPool.BufferLength()),
      std::span<std::int32_t>(V.get(), intPool.BufferLength())};

  TFileChunkSource oldSource, newSource;
  if (const int error = oldSource.Open(oldRecord)) return {TDiffEnd::Failed, 0, 0.0f, error};
  if (const int error = newSource.Open(newRecord)) return {TDiffEnd::Failed, 0, 0.0f, error};
  const TDiffOutcome out =
      MeasureChunks(oldSource, newSource, m, threshold, buffers,
                    [&stop] { return MeasureNoLongerWanted(stop); });
  return Finished(out, m, oldSource.Error() ? oldSource.Error() : newSource.Error());
}

// Working storage of one worker of the similar-content pass.
struct TPairScratch {
  std::vector<std::uint8_t> OldBytes = std::vector<std::uint8_t>(DiffChunkSize);
  std::vector<std::uint8_t> NewBytes = std::vector<std::uint8_t>(DiffChunkSize);
  std::vector<std::uint8_t> Sorted = std::vector<std::uint8_t>(SortedChunkBytes(DiffChunkSize));
  std::vector<std::int32_t> V = std::vector<std::int32_t>(DiffBufferLength);
};

TPairScratch* NewPairScratch() { return new TPairScratch; }
void DeletePairScratch(TPairScratch* scratch) { delete scratch; }

namespace {

// The old file's chunks: from the cache when sorted before, else read (the file is opened on
// the first chunk not cached) and sorted into the cache.
class TCachedOldSource final : public TSortedChunkSource {
public:
  TCachedOldSource(const TDImage& record, std::uint32_t index, TSuffixCache& cache,
                   TPairScratch& scratch)
      : record_(record), index_(index), cache_(cache), scratch_(scratch) {}
  ~TCachedOldSource() override { cache_.Release(hold_); }
  TCachedOldSource(const TCachedOldSource&) = delete;
  TCachedOldSource& operator=(const TCachedOldSource&) = delete;

  bool Bytes(std::int32_t c, std::int32_t size, std::span<const std::uint8_t>& bytes) override {
    cache_.Release(hold_);
    if (cache_.Find(index_, static_cast<std::uint32_t>(c), hold_, chunk_)) {
      bytes = chunk_.Bytes;
      return true;
    }
    if (!opened_) {
      opened_ = true;
      if (file_.Open(record_) != 0) return false;
    }
    // Chunks are asked for in order from 0, so the file is read straight on; a chunk found
    // in the cache was skipped over and is read past here.
    while (read_ < c) {
      if (file_.ReadChunk(scratch_.OldBytes.data(), DiffChunkSize) != DiffChunkSize) return false;
      ++read_;
    }
    if (file_.ReadChunk(scratch_.OldBytes.data(), size) != size) return false;
    ++read_;
    bytes = std::span<const std::uint8_t>(scratch_.OldBytes.data(), static_cast<std::size_t>(size));
    chunk_ = TSortedChunk{};
    raw_ = bytes;
    return true;
  }

  // The errno of the file's failure, when it failed (0 when not).
  int Error() const { return file_.Error(); }

  bool Sorted(std::int32_t c, TSortedChunk& chunk) override {
    if (hold_.Entry >= 0) {
      chunk = chunk_;
      return true;
    }
    chunk = cache_.Insert(index_, static_cast<std::uint32_t>(c), raw_, hold_, scratch_.Sorted,
                          scratch_.V);
    return true;
  }

private:
  const TDImage& record_;
  std::uint32_t index_;
  TSuffixCache& cache_;
  TPairScratch& scratch_;
  TSuffixCache::THold hold_;
  TSortedChunk chunk_;
  std::span<const std::uint8_t> raw_;
  TFileChunkSource file_;  // opened on the first chunk not cached
  bool opened_ = false;
  std::int32_t read_ = 0;  // chunks read from the file so far
};

}  // namespace

TDiffOutcome CachedBinarySimilarity(TDImage& a, TDImage& b, std::uint32_t ia, std::uint32_t ib,
                                    TByteArrayPool& mainPool, TSuffixCache& cache,
                                    TPairScratch& scratch, double threshold,
                                    const std::stop_token& stop) {
  if (a.Size == b.Size && a.ContentEquals(b, mainPool)) return EqualContents();
  // The smaller file is old, the larger new; with equal sizes b is old.
  const bool bIsOld = b.Size <= a.Size;
  const TDImage& oldRecord = bIsOld ? b : a;
  const TDImage& newRecord = bIsOld ? a : b;
  const std::int64_t m = oldRecord.Size;
  TCachedOldSource oldSource(oldRecord, bIsOld ? ib : ia, cache, scratch);
  TFileChunkSource newSource;
  if (const int error = newSource.Open(newRecord)) return {TDiffEnd::Failed, 0, 0.0f, error};
  const TDiffOutcome out =
      MeasureSortedChunks(oldSource, newSource, m, threshold, scratch.NewBytes,
                          [&stop] { return stop.stop_requested(); });
  return Finished(out, m, oldSource.Error() ? oldSource.Error() : newSource.Error());
}
