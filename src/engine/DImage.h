#pragma once
// The file record (TDImage) and the duplicate group (TDGroup).
//
// A record is what the walker saw of one file (name, folder, size, times), what the
// comparison passes worked out (group, similarity, block-hash cache, normalised name) and
// what the checking rules decide later (check state, exclusion flags). The scan controller
// owns records and groups; a group only refers to its records.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Diff.h"

class TDGroup;
class TByteArrayPool;
class TIntArrayPool;

// Folder text shared by all records of one folder, so a million records do not each carry
// a copy of their folder. Reads like a const std::u16string. One pointer wide: the text and
// its reference count sit in one heap block (a std::shared_ptr would take two pointers). A folder read by a scan also
// carries the (device, inode) it had then, so the file operations can tell when the folder
// was swapped (for a link, say) since; a folder read from a project file has none.
class TSharedFolder {
public:
  TSharedFolder();
  TSharedFolder(std::u16string text);  // NOLINT: implicit on purpose, assignment from text
  TSharedFolder(const char16_t* text) : TSharedFolder(std::u16string(text)) {}
  TSharedFolder(std::u16string text, std::uint64_t device, std::uint64_t inode);
  TSharedFolder(const TSharedFolder& other) noexcept;
  TSharedFolder(TSharedFolder&& other) noexcept;
  TSharedFolder& operator=(const TSharedFolder& other) noexcept;
  TSharedFolder& operator=(TSharedFolder&& other) noexcept;
  ~TSharedFolder();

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
    mutable std::atomic<std::size_t> refs{1};
  };

private:
  void Release() noexcept;
  const Data* data_;
};

// The file name of a record: UTF-16 units after a header unit (bit 15: the name owns its
// block; bits 0-14: the length, or 0x7FFF when the length is in the two units before the
// header, low half first). The text sits either in the name arena of the record list that
// owns the record (TNameArena: every name of a scan or a project stored once, in large
// blocks) or, for a record made on its own or renamed since, in a block the name owns. One
// pointer wide; reads like a std::u16string_view, and str() builds a std::u16string when one
// is needed.
class TRecordName {
public:
  TRecordName() = default;  // the empty name
  ~TRecordName() { Release(); }
  TRecordName(const TRecordName&) = delete;
  TRecordName& operator=(const TRecordName&) = delete;

  std::u16string_view view() const { return {text_ ? text_ : u"", size()}; }
  operator std::u16string_view() const { return view(); }  // NOLINT: reads like a view
  std::u16string str() const { return std::u16string(view()); }
  std::size_t size() const { return text_ ? Length(text_) : 0; }
  std::size_t length() const { return size(); }
  bool empty() const { return size() == 0; }
  char16_t operator[](std::size_t i) const { return text_[i]; }

  friend bool operator==(const TRecordName& a, std::u16string_view b) { return a.view() == b; }
  friend bool operator==(const TRecordName& a, const TRecordName& b) { return a.view() == b.view(); }

  // The name becomes a copy of `text` in a block of its own.
  void SetOwned(std::u16string_view text);
  // The name becomes text an arena holds (TNameArena::Add); the arena must outlive it.
  void SetStored(const char16_t* stored);

  // Units a name of `length` units takes before its text (1, or 3 for 32767 units and more);
  // throws std::length_error past 32 bits.
  static std::size_t HeaderUnits(std::size_t length);
  // Writes the header of a name of `length` units whose text starts at `text`.
  static void WriteHeader(char16_t* text, std::size_t length, bool owned);

private:
  static constexpr char16_t OwnedBit = 0x8000;
  static constexpr char16_t LongLength = 0x7FFF;
  static std::size_t Length(const char16_t* text) {
    const char16_t h = text[-1] & LongLength;
    if (h != LongLength) return h;
    return static_cast<std::uint32_t>(text[-3]) | static_cast<std::uint32_t>(text[-2]) << 16;
  }
  void Release() noexcept;
  const char16_t* text_ = nullptr;
};

// Block-hash cache of one record: for every block read so far the MurmurHash3 of the block
// and the CRC-32C of the file from its start to the end of that block. The common case of
// one block (files up to 32768 bytes) is held inline, without a heap allocation; more blocks
// go to a heap block whose capacity is the count rounded up to a power of two. 12 bytes,
// 4-byte aligned (the heap pointer is kept in the inline words), so the record packs it
// beside its 4-byte fields.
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
  static_assert(sizeof(std::uint32_t*) <= 2 * sizeof(std::uint32_t));
  bool OnHeap() const { return count_ > 1; }
  std::uint32_t* Heap() const;
  void SetHeap(std::uint32_t* heap);
  const std::uint32_t* Data() const { return OnHeap() ? Heap() : words_; }
  std::uint32_t count_ = 0;
  std::uint32_t words_[2] = {0, 0};  // the one pair, or the heap block's address
};

// The size of a picture as shown (after its orientation); 0 x 0 when the file is not a picture
// or was not decoded.
struct TPictureSize {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
};

// Check states of a record.
enum : std::uint8_t { csUnchecked = 0, csAutoChecked = 1, csUserChecked = 2 };

// Date kinds of GetDate and of the date choices of the windows.
enum : int { dkCreated = 0, dkModified = 1, dkAccessed = 2 };

class TDImage final {
public:
  // An empty record (used when a project is read: SetFullName and the fields follow).
  TDImage();
  // A record from one directory entry. `folder` gets a trailing '/' when it has none.
  // `forNameMethod` tells that the record is made for "Same File Size and Name"; the record
  // is the same either way (NormalizedName() works the normalised name out when asked).
  TDImage(const TSharedFolder& folder, bool forNameMethod, std::u16string_view name,
          std::int64_t size, std::uint64_t createdTime, std::uint64_t accessedTime,
          std::uint64_t modifiedTime);
  // The same with a name an arena holds (TNameArena::Add), which must outlive the record:
  // how a record list makes its records (TRecordList::Add).
  struct TStoredName {
    const char16_t* Text;
  };
  TDImage(const TSharedFolder& folder, TStoredName name, std::int64_t size,
          std::uint64_t createdTime, std::uint64_t accessedTime, std::uint64_t modifiedTime);
  ~TDImage();
  TDImage(const TDImage&) = delete;
  TDImage& operator=(const TDImage&) = delete;
  // A record made on its own comes from the heap, with room for a picture size after it; one a
  // record list made lives in the list's storage, and deleting it (through the list's
  // std::unique_ptr) only destroys it.
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;
  static void operator delete(TDImage* p, std::destroying_delete_t) noexcept;

  // Bytes a record takes with its room for a picture size (`pictureRoom`) or without. The room
  // sits right after the record, so that only the records of the similar-images method (and of
  // projects) pay for it.
  static constexpr std::size_t SlotSize(bool pictureRoom) {
    constexpr std::size_t align = alignof(TDImage);
    return pictureRoom ? (sizeof(TDImage) + sizeof(TPictureSize) + align - 1) / align * align
                       : sizeof(TDImage);
  }

  std::uint8_t CheckState = csUnchecked;
  bool Excluded : 1 = false;          // matches an auto-check exclusion
  bool InExcludedFolder : 1 = false;  // lies in a folder excluded from auto-check
  // The walk saw the file's data under this one name (link count 1): no other record can
  // share it, so totals need not look the file up to count hard links once.
  bool SingleLink : 1 = false;
private:
  // Made in a record list's storage (TRecordList::Add) rather than on its own on the heap.
  bool inPool_ : 1 = false;
  // There is room for a picture size right after the record (see SlotSize).
  bool pictureRoom_ : 1 = false;
  // Guard of the block-hash cache (kept here, in what would be padding).
  mutable std::atomic<std::uint8_t> hashLock_{0};

public:
  float Similarity = 0.0f;         // 1.0 = identical; 0.0 = not set (shown as 1.0)
  // Key of the first PrefixSize bytes (exact scan only): PrefixNotRead, PrefixFailed, or a
  // hash of those bytes (never below PrefixFirstKey).
  std::uint32_t PrefixKey = 0;
  TBlockHashes BlockHashes;        // with the PrefixCrcs beside each block hash
  std::int64_t Size = 0;
  std::uint64_t CreatedTime = 0;   // FILETIME values, UTC
  std::uint64_t ModifiedTime = 0;
  std::uint64_t AccessedTime = 0;
  TDGroup* Group = nullptr;        // none until a pass puts the record into a group
  TRecordName FileName;            // set by the constructors and SetFullName only
  TSharedFolder Folder;            // always ends with '/'

  // Similar images: the picture's size as shown (after its orientation), kept in the room after
  // the record. Records made on their own with new and those of a record list made for
  // pictures (TRecordList::CarryPictureSizes) have that room; the records of other scans, and
  // records made on the stack, do not: they read 0 x 0, and SetPictureSize on them writes
  // nothing and returns false.
  bool HasPictureRoom() const { return pictureRoom_; }
  TPictureSize PictureSize() const;
  std::uint32_t ImageWidth() const { return PictureSize().Width; }
  std::uint32_t ImageHeight() const { return PictureSize().Height; }
  // The picture's width times its height.
  std::uint64_t Pixels() const {
    const TPictureSize size = PictureSize();
    return std::uint64_t(size.Width) * size.Height;
  }
  bool SetPictureSize(TPictureSize size);

  // FileName's and Folder's lengths in UTF-16 units (Folder with its trailing '/'), cut to
  // 16 bits: the keys of the auto-check rules on name and folder length.
  std::int16_t NameLength() const;
  std::int16_t FolderLength() const;

  // The extension: FileName from its last dot, as written (ExtensionView) or ASCII
  // lower-cased (Extension); empty without a dot. Worked out from FileName on each call, so
  // a record carries no second copy of its name.
  std::u16string_view ExtensionView() const;
  std::u16string Extension() const;
  // True when both extensions are equal without regard to ASCII case; Compare... orders them
  // as their lower-cased texts would (-1, 0, 1).
  bool SameExtension(const TDImage& other) const;
  int CompareExtension(const TDImage& other) const;
  // FileName with its copy suffix removed (see ::NormalizeCopyName), worked out on each call:
  // only the method "Same File Size and Name" needs it, and it keeps it for the pass alone.
  std::u16string NormalizedName() const;

  std::u16string GetFullName() const;
  // Re-derives FileName, Folder and the two lengths from a full path (split at
  // the last '/'); leaves size, times, state, hashes and group alone.
  void SetFullName(const std::u16string& fullName);
  // True when this record has a group and `other` is in that same group.
  bool SameGroup(const TDImage& other) const;
  // 1 modified, 2 accessed, anything else created.
  std::uint64_t GetDate(int dateKind) const;
  // .txt, .jpg, .jpeg or .bmp (ASCII case folding).
  bool IsPreviewType() const;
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
  // walk saw, Stopped when a stop is requested on `stop`; it never throws for either.
  TDiffOutcome BinarySimilarity(TDImage& other, TByteArrayPool& mainPool, TByteArrayPool& bytePool,
                         TIntArrayPool& intPool, double threshold, std::stop_token stop = {});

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
  friend class TRecordList;
  void SetFolder(const TSharedFolder& folder);
  // The picture size in the room after the record; only with pictureRoom_.
  const TPictureSize* Room() const {
    return std::launder(
        reinterpret_cast<const TPictureSize*>(reinterpret_cast<const std::byte*>(this) + sizeof(TDImage)));
  }
  TPictureSize* Room() { return const_cast<TPictureSize*>(static_cast<const TDImage*>(this)->Room()); }
  // True when operator new just made the room this record is being built in (and so made the
  // room for a picture size after it).
  bool ClaimRoom() noexcept;
  // Hashes of block k, computed when missing; false when the block does not exist or cannot
  // be read.
  bool BlockValues(TByteArrayPool& pool, std::uint32_t k, std::uint32_t& hash,
                   std::uint32_t& crc);
  void LockHashes() const;
  void UnlockHashes() const;
};

static_assert(alignof(TPictureSize) <= alignof(TDImage), "the room after a record holds a TPictureSize");
static_assert(sizeof(void*) != 8 || sizeof(TDImage) == 80, "a record is 80 bytes on 64-bit");
static_assert(sizeof(void*) != 4 || sizeof(TDImage) <= 72, "a record is at most 72 bytes on 32-bit");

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
