#pragma once
// Whether a result on display can be acted on without a question: the perform actions that
// give files up, and the methods that compared every byte of the files they grouped.
#include <string>

// True when the perform action (its index in the window's list: 0 trash, 1 delete, 2 move,
// 3 copy, 4 symbolic links, 5 hard links, 6 reflinks) takes checked files away from where
// they were or replaces them by links: only copy leaves them as they are.
bool PerformGivesFilesUp(int performAction);

// True when the method of the scan compared the content of its files byte for byte: the
// binary comparison, and similar content at 100 %. Size, size and name, similar names,
// similar content below 100 % and similar images group files whose bytes may differ.
bool MethodComparesEveryByte(int findMode, double similarity);

// True when acting on the result with this action needs the user's word (or a byte check).
bool PerformNeedsContentCheck(int performAction, int findMode, double similarity);
