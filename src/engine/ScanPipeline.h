#pragma once
// The steps of a scan, as TDFinder::RunScan takes them (ScanPipeline.cpp reads in this order):
//
//   walk         the folders into FileList (and, for the binary method, the size buckets)
//   preprocess   the binary method: first bytes of every file with a same-size partner
//   self-scan    the zones of the folders flagged "no self-scan"
//   pass         the method's pass: groups from the records
//   prune        records without a group and groups of fewer than two records leave
//   order        on request of the window: TDFinder::SortGroups by a grid column
//
// Each step is a function over the scan's context (ScanContext.h). The passes are in
// ExactPasses.cpp and SimilarPasses.cpp. Tests and benchmarks run single steps on records
// they make themselves.
#include <functional>
#include <string_view>
#include <vector>

#include "engine/ScanContext.h"

class TFindFile;

// Walk: every file the walker finds becomes a record of FileList.
void Walk(TScanContext& scan, TFindFile& walker);
// After the walk: of the records naming one single-link file twice (a file bind-mounted onto
// another name; mounted lists the records with something mounted on them), only one stays.
void DropFilesSeenTwice(TScanContext& scan, const std::vector<const TDImage*>& mounted);
// Phase 1: in "100% Equal - Binary Comparison" the prefix key of every file that has a
// same-size partner, block 0 where it matches another file's; unreadable files leave the scan.
void Preprocess(TScanContext& scan);
// Fills SelfScanZones from FolderList and FileList.
void ComputeSelfScanZones(TScanContext& scan);
// Phase 2: the pass of Options.FindMode.
void RunMethodPass(TScanContext& scan);
void EqualSizePass(TScanContext& scan);       // "Same File Size" and "Same File Size and Name"
void SizeBucketPass(TScanContext& scan);      // "100% Equal - Binary Comparison"
void SimilarContentPass(TScanContext& scan);  // "Similar Binary Content (slow)"
void SimilarNamePass(TScanContext& scan);     // "Similar File Names"
void SimilarImagePass(TScanContext& scan);    // "Similar Images" (SimilarImagePass.cpp)
// Deletes the records without a group and the groups of fewer than two records.
void Prune(TScanContext& scan);

// For tests: called on the scan thread with the name of each step as it begins ("walk",
// "preprocess", "pass", "prune"); it may throw, as a step that runs out of memory would, or
// set StopRequested. Set it while no scan runs; an empty function removes it.
void SetScanStepHook(std::function<void(std::string_view step)> hook);
