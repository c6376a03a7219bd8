// Findings for the pages a walk of a b-tree cannot read as what their parent says
// they are, each naming the page at fault and what was expected of it.
//
// A child that names no page of the file (0), or is reached again (a loop, or two
// branches that join), or lies deeper than any tree grows, is the parent's fault:
// the finding names the parent. A child past the end of the file (a cut file), or
// one whose page holds something else (zeros, another type), names the child.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalog/findings.h"
#include "catalog/read_monitor.h"
#include "file_access/reader.h"
#include "format3/page_geometry.h"

enum class ChildFault { NoPage, ReadAlready, TooDeep };

// `page` (a child of `parent`, 0 for a root) could not be followed for `fault`, or,
// when it lies past the end of the file, for that.
Finding ChildNotFollowed(const PageGeometry& geometry, uint64_t parent, uint32_t page,
                         ChildFault fault);

// The findings of the children a walk does not follow for their parent's fault
// (page 0, read already, too deep, another tree's page), per parent. The parent is
// the page at fault in each, so the first kNamedPerParent of a parent each get a
// finding of their own and the rest are counted, and Close reports one finding per
// parent for them. A page of other data read as an interior page can name
// thousands of children (a 64 KiB page holds 16,383 pointers): the log gets a few
// lines and a count instead of a line each, the walk builds no text for the rest,
// and the pages that could not be read are the same. A child that is itself at
// fault (past the end of the file, not a b-tree page) is always named the first
// time the walk meets it; named again (pointers repeated over a page of other
// data), it counts against the parent like any child read already.
class UnreadChildren {
 public:
  static constexpr uint32_t kNamedPerParent = 32;

  explicit UnreadChildren(ReadMonitor& monitor) : monitor_(monitor) {}

  // Whether the next unread child of `parent` gets a finding of its own (always,
  // for a root: parent 0); when not, it is counted for Close.
  [[nodiscard]] bool Names(uint64_t parent);
  // Whether `page`, past the end of the file, is met for the first time in this walk.
  [[nodiscard]] bool FirstPastEnd(uint64_t page) { return past_end_.insert(page).second; }
  void Report(const Finding& finding) { monitor_.Report(finding); }
  // Reports, for each parent with counted children, in the order the parents were
  // met: "Page R names N more children that could not be read; they are not
  // followed". Forgets what it counted.
  void Close();

 private:
  struct Tally {
    uint64_t parent;
    uint32_t named;
    uint64_t counted;
  };
  ReadMonitor& monitor_;
  std::vector<Tally> tallies_;                    // one per parent with an unread child
  std::unordered_map<uint64_t, size_t> tally_of_;  // parent -> its index in tallies_
  std::unordered_set<uint64_t> past_end_;          // children past the end named so far
};

// Whether a walk may read `page`, a child of `parent` (0 for a root) `depth`
// levels down: it names a page, lies within kMaxTreeDepth and was not read before
// in this load (it is then marked read). When not, the finding that says so goes to
// `unread`'s monitor, or is counted there.
[[nodiscard]] bool MayFollow(const PageGeometry& geometry, uint64_t parent, uint32_t page,
                             size_t depth, std::vector<bool>& read, UnreadChildren& unread);

// `page` was expected to be `expected` ("a table b-tree page") and holds a page of
// type `type` instead (`type_read` false: its header could not be read at all).
Finding PageNotOfKind(Reader& source, const PageGeometry& geometry, uint64_t parent,
                      uint32_t page, std::u16string_view expected, uint8_t type, bool type_read);
