#pragma once
// TLog: a plain-text log file written line by line, each line flushed at once, so the file
// is complete up to its last line even when the program ends abruptly.
#include <cstdio>
#include <mutex>
#include <string>

enum TLogMessageMode { lmmSimple, lmmFullTimeInfo };

// Program-wide switch of all logs; on from program start.
extern bool LoggingOn;

// Names of the entry kinds 0..4.
extern const char16_t* const KindNames[5];

class TLog {
public:
  TLog();
  ~TLog();
  TLog(const TLog&) = delete;
  TLog& operator=(const TLog&) = delete;

  std::u16string Name;  // stored only
  TLogMessageMode MessageMode = lmmFullTimeInfo;

  const std::u16string& FileName() const { return fileName_; }
  // A different name closes the current file and opens (creates, empties) the new one.
  void SetFileName(const std::u16string& path);
  // True when the file is open (or could be created now); false without a name or on failure.
  bool OpenLog();
  void CloseLog();
  bool IsOpen() const { return file_ != nullptr; }
  // Writes one line: in lmmFullTimeInfo "[date time] Kind : text", in lmmSimple the text.
  void WriteEntry(int kind, const std::u16string& text);

private:
  std::u16string fileName_;
  std::FILE* file_ = nullptr;
  std::mutex lock_;
};
