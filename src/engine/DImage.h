#pragma once
// The file record (TDImage) and the duplicate group (TDGroup).
//
// A record is what the walker saw of one file (name, folder, size, times), what the
// comparison passes worked out (group, similarity, block-hash cache, normalised name) and
// what the checking rules decide later (check state, exclusion flags). The scan controller
// owns records and groups; a group only refers to its records.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Diff.h"

class TDGroup;
class TByteArrayPool;
class TIntArrayPool;

// Folder text shared by all records of one folder, so a million records do not each carry
// a copy of their folder. Reads like a const std::u16string. A folder read by a scan also
// carries the (device, inode) it had then, so the file operations can tell when the folder
// was swapped (for a link, say) since; a folder read from a project file has none.
class TSharedFolder {
public:
  TSharedFolder();
  TSharedFolder(std::u16string text);  // NOLINT: implicit on purpose, assignment from text
  TSharedFolder(const char16_t* text) : TSharedFolder(std::u16string(text)) {}
  TSharedFolder(std::u16string text, std::uint64_t device, std::uint64_t inode);

  const std::u16string& str() const { return data_->text; }
  operator const std::u16string&() const { return data_->text; }  // NOLINT
  std::size_t size() const { return data_->text.size(); }
  std::size_t length() const { return data_->text.size(); }
  bool empty() const { return data_->text.empty(); }
  char16_t operator[](std::size_t i) const { return data_->text[i]; }
  const char16_t* c_str() const { return data_->text.c_str(); }
  // The identity the folder had when it was scanned; Identified() is false without one.
  bool Identified() const { return data_->identified; }
  std::uint64_t Device() const { return data_->device; }
  std::uint64_t Inode() const { return data_->inode; }

  friend bool operator==(const TSharedFolder& a, const TSharedFolder& b) {
    return a.data_ == b.data_ || a.data_->text == b.data_->text;
  }
  friend bool operator==(const TSharedFolder& a, const std::u16string& b) { return a.data_->text == b; }
  friend std::u16string operator+(const TSharedFolder& a, const std::u16string& b) {
    return a.data_->text + b;
  }

  struct Data {
    std::u16string text;
    std::uint64_t device = 0, inode = 0;
    bool identified = false;
  };

private:
  std::shared_ptr<const Data> data_;
};

// Block-hash cache of one record: for every block read so far the MurmurHash3 of the block
// and the CRC-32C of the file from its start to the end of that block. The common case of
// one block (files up to 32768 bytes) is held inline, without a heap allocation.
class TBlockHashes {
public:
  TBlockHashes() = default;
  ~TBlockHashes();
  TBlockHashes(const TBlockHashes&) = delete;
  TBlockHashes& operator=(const TBlockHashes&) = delete;

  std::uint32_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::uint32_t Hash(std::uint32_t k) const { return Data()[2 * k]; }
  std::uint32_t Crc(std::uint32_t k) const { return Data()[2 * k + 1]; }
  void Append(std::uint32_t hash, std::uint32_t crc);
  void Clear();

private:
  const std::uint32_t* Data() const { return capacity_ <= 1 ? inline_ : heap_; }
  std::uint32_t count_ = 0;
  std::uint32_t capacity_ = 1;  // in blocks; 1 = the inline pair
  union {
    std::uint32_t inline_[2];
    std::uint32_t* heap_;
  };
};

// Check states of a record.
enum : std::uint8_t { csUnchecked = 0, csAutoChecked = 1, csUserChecked = 2 };

// Date kinds of GetDate and of the date choices of the windows.
enum : int { dkCreated = 0, dkModified = 1, dkAccessed = 2 };

class TDImage {
public:
  // An empty record (used when a project is read: SetFullName and the fields follow).
  TDImage();
  // A record from one directory entry. `folder` gets a trailing '/' when it has none.
  // With computeNormalizedName the copy-suffix normaliser runs (method "Same File Size and
  // Name" only).
  TDImage(const TSharedFolder& folder, bool computeNormalizedName, std::u16string name,
          std::int64_t size, std::uint64_t createdTime, std::uint64_t accessedTime,
          std::uint64_t modifiedTime);
  ~TDImage();
  TDImage(const TDImage&) = delete;
  TDImage& operator=(const TDImage&) = delete;

  std::int16_t NameLength = 0;     // FileName length in UTF-16 units, cut to 16 bits
  std::int16_t FolderLength = 0;   // Folder length (with the trailing '/'), cut to 16 bits
  std::uint8_t CheckState = csUnchecked;
  bool Excluded = false;           // matches an auto-check exclusion
  bool InExcludedFolder = false;   // lies in a folder excluded from auto-check
private:
  // Guard of the block-hash cache (kept here, in what would be padding).
  mutable std::atomic<std::uint8_t> hashLock_{0};

public:
  float Similarity = 0.0f;         // 1.0 = identical; 0.0 = not set (shown as 1.0)
  // Key of the first PrefixSize bytes (exact scan only): PrefixNotRead, PrefixFailed, or a
  // hash of those bytes (never below PrefixFirstKey). Sits in what would be padding.
  std::uint32_t PrefixKey = 0;
  std::int64_t Size = 0;
  std::uint64_t CreatedTime = 0;   // FILETIME values, UTC
  std::uint64_t ModifiedTime = 0;
  std::uint64_t AccessedTime = 0;
  // Similar images: the picture's size as shown (after its orientation); 0 when not a picture
  // or not decoded.
  std::uint32_t ImageWidth = 0;
  std::uint32_t ImageHeight = 0;
  TDGroup* Group = nullptr;        // none until a pass puts the record into a group
  TBlockHashes BlockHashes;        // with the PrefixCrcs beside each block hash
  std::u16string FileName;
  std::u16string Extension;        // from the last dot, ASCII lower-cased; empty without a dot
  TSharedFolder Folder;            // always ends with '/'
  std::u16string NormalizedName;   // only in "Same File Size and Name"

  std::u16string GetFullName() const;
  // Re-derives FileName, Folder, Extension and the two lengths from a full path (split at
  // the last '/'); leaves size, times, state, hashes and group alone.
  void SetFullName(const std::u16string& fullName);
  // True when this record has a group and `other` is in that same group.
  bool SameGroup(const TDImage& other) const;
  // 1 modified, 2 accessed, anything else created.
  std::uint64_t GetDate(int dateKind) const;
  // .txt, .jpg, .jpeg or .bmp (ASCII case folding).
  bool IsPreviewType() const;
  // Fills NormalizedName from FileName (copy-suffix removal).
  void NormalizeCopyName();

  // Makes sure the hashes of block k are cached. True when they are (or the file is empty);
  // false when block k does not exist or the file could not be read. Thread-safe: the cache
  // is guarded, several workers may extend it at once.
  bool ComputeBlockHashes(TByteArrayPool& pool, std::uint32_t k);
  // True only when both files have the same size and all their blocks hash equal. A block
  // that exists but cannot be read makes the answer false.
  bool ContentEquals(TDImage& other, TByteArrayPool& pool);
  // Similar-content measure (defined with the similar-content pass): 1.0 for equal content,
  // End Below with Similarity 0 when the pair falls below `threshold` (a fraction, decided
  // early), else Measured with Similarity 1 - the bytes a patch could not take over / the
  // smaller size. Failed (with Error) when a file cannot be read or no longer has the size the
  // walk saw, Stopped when the scan is stopped; it never throws for either.
  TDiffOutcome BinarySimilarity(TDImage& other, TByteArrayPool& mainPool, TByteArrayPool& bytePool,
                         TIntArrayPool& intPool, double threshold);

  // Block layout: block 0 is the first 32768 bytes, every later block 1048576 bytes.
  static constexpr std::int64_t FirstBlockSize = 32768;
  static constexpr std::int64_t BlockSize = 1048576;
  static std::int64_t BlockStart(std::uint32_t k);
  static std::int64_t BlockLength(std::uint32_t k);
  // Number of blocks of a file of `size` bytes.
  static std::uint32_t BlockCount(std::int64_t size);

  // The prefix key: records of one size whose keys differ cannot have equal content.
  static constexpr std::int64_t PrefixSize = 4096;
  static constexpr std::uint32_t PrefixNotRead = 0;
  static constexpr std::uint32_t PrefixFailed = 1;
  static constexpr std::uint32_t PrefixFirstKey = 2;
  // Fills PrefixKey from the file's first PrefixSize bytes (a file no longer than that gets
  // its block 0 hashed instead, which the comparison needs anyway). False, with PrefixFailed,
  // when the file cannot be opened or its first byte read: exactly when block 0 cannot be
  // read. Not guarded: one thread per record.
  bool ComputePrefixKey(TByteArrayPool& pool);

  // Takes `count` (hash, crc) pairs remembered from an earlier scan, under the guard, when no
  // block is cached yet.
  void AdoptBlockHashes(const std::uint32_t* pairs, std::uint32_t count);

  // Reads the cached hashes of block k under the guard; false when not cached.
  bool CachedBlock(std::uint32_t k, std::uint32_t& hash, std::uint32_t& crc) const;

private:
  void SetNameParts(std::u16string name);
  // Hashes of block k, computed when missing; false when the block does not exist or cannot
  // be read.
  bool BlockValues(TByteArrayPool& pool, std::uint32_t k, std::uint32_t& hash,
                   std::uint32_t& crc);
  void LockHashes() const;
  void UnlockHashes() const;
};

// A duplicate group: the records in the order they joined, plus the group number
// (1, 2, 3 ... in creation order; not renumbered when groups are removed).
class TDGroup : public std::vector<TDImage*> {
public:
  std::int32_t GroupNumber = 0;
};

// Copy-name normaliser behind "Treat Copy (X) as same file name":
// "report - Copy (2).txt" -> "report.txt", "archive.tar.gz" -> "archive.gz", and the copy
// names of Linux programs: "report (copy).txt", "report (another copy).txt",
// "report (3rd copy).txt", "report (1).txt", "Copy of report.txt" -> "report.txt".
std::u16string NormalizeCopyName(const std::u16string& fileName);

// The extension of a file name from its last dot, lower-cased (ASCII letters only); empty
// without a dot.
std::u16string ExtractExtensionLower(const std::u16string& fileName);
