/*
 * Builds the TreeCorrupt findings for b-tree children a walk will not follow and for pages that
 * are not the kind their parent implies. MayFollow checks each child in turn and, on refusal,
 * builds its finding with ChildNotFollowed and routes it through an UnreadChildren, which lets
 * each parent name a limited number before counting the rest. Close must run after a walk to
 * report those counts, and it clears the tallies for the next walk.
 */
#include "format3/page_damage.h"

#include <algorithm>

#include "file_access/page_view.h"
#include "format3/tree_limits.h"

namespace {

// A parent of 0 marks a root, which gets no "child of" clause: page 7 under parent 3 reads "Page 7
// (a child of page 3)".
CString PageAndParent(uint64_t page, uint64_t parent) {
  CString text = u"Page " + platform::ToDecimalU(page);
  if (parent != 0) text += u" (a child of page " + platform::ToDecimalU(parent) + u")";
  return text;
}

// A short read counts as not all zeros, so a cut page is reported by its type byte. The check
// covers the whole page_size, reserved bytes included.
bool AllZeros(Reader& source, const PageGeometry& geometry, uint32_t page) {
  PageView view(source, page, geometry.PageStart(page), geometry.page_size);
  const uint8_t* bytes = view.data();
  return bytes != nullptr && view.size() == geometry.page_size &&
         std::all_of(bytes, bytes + view.size(), [](uint8_t b) { return b == 0; });
}

}  // namespace

Finding ChildNotFollowed(const PageGeometry& geometry, uint64_t parent, uint32_t page,
                         ChildFault fault) {
  // This is checked before the root case, so a root past the end is also named by its own number.
  // Page 0 skips this and gets the NoPage text.
  if (page != 0 && !geometry.IsPage(page)) {
    return {FindingKind::TreeCorrupt, page, 0,
            PageAndParent(page, parent) + u" is not read: it lies past the end of the file, which holds " +
                platform::ToDecimalU(geometry.page_count) + u" pages"};
  }
  if (parent == 0) {
    return {FindingKind::TreeCorrupt, 0, 0,
            u"The root page number " + platform::ToDecimalU(page) + u" names no page of the file"};
  }
  CString why;
  switch (fault) {
    case ChildFault::NoPage: why = u" names child page 0, which is no page"; break;
    case ChildFault::ReadAlready:
      why = u" names child page " + platform::ToDecimalU(page) +
            u", which was read already (a loop, or branches that join)";
      break;
    case ChildFault::TooDeep:
      why = u" names child page " + platform::ToDecimalU(page) +
            u" deeper than any b-tree grows";
      break;
  }
  return {FindingKind::TreeCorrupt, parent, 0,
          u"Page " + platform::ToDecimalU(parent) + why + u"; it is not followed"};
}

bool UnreadChildren::Names(uint64_t parent) {
  if (parent == 0) return true;
  // The new tally's index is the vector's current size, pushed only when the map entry is new, so
  // map and vector stay in step.
  const auto [at, added] = tally_of_.try_emplace(parent, tallies_.size());
  if (added) tallies_.push_back({parent, 0, 0});
  Tally& tally = tallies_[at->second];
  // With 40 unread children of one parent, 32 get findings and Close reports "8 more".
  if (tally.named < kNamedPerParent) {
    ++tally.named;
    return true;
  }
  ++tally.counted;
  return false;
}

void UnreadChildren::Close() {
  for (const Tally& tally : tallies_) {
    if (tally.counted == 0) continue;
    monitor_.Report({FindingKind::TreeCorrupt, tally.parent, 0,
                     u"Page " + platform::ToDecimalU(tally.parent) + u" names " +
                         platform::ToDecimalU(tally.counted) +
                         u" more children that could not be read; they are not followed"});
  }
  tallies_.clear();
  tally_of_.clear();
  past_end_.clear();
}

bool MayFollow(const PageGeometry& geometry, uint64_t parent, uint32_t page, size_t depth,
               std::vector<bool>& read, UnreadChildren& unread) {
  ChildFault fault;
  // FirstVisit runs last, so a page refused as too deep is not recorded as read.
  if (!geometry.IsPage(page))
    fault = ChildFault::NoPage;
  else if (depth >= kMaxTreeDepth)
    fault = ChildFault::TooDeep;
  else if (!FirstVisit(read, geometry, page))
    fault = ChildFault::ReadAlready;
  else
    return true;
  // A child past the end names a page that is lost (a cut file): always said, once.
  const bool lost_page = page != 0 && !geometry.IsPage(page) && unread.FirstPastEnd(page);
  // The short circuit means a lost page named for the first time uses none of its parent's named
  // slots.
  if (lost_page || unread.Names(parent)) unread.Report(ChildNotFollowed(geometry, parent, page, fault));
  return false;
}

Finding PageNotOfKind(Reader& source, const PageGeometry& geometry, uint64_t parent,
                      uint32_t page, std::u16string_view expected, uint8_t type, bool type_read) {
  CString held;
  if (!type_read)
    held = u"its header cannot be read";
  else if (type == 0 && AllZeros(source, geometry, page))
    held = u"it is all zeros";
  else
    held = u"its type byte is " + platform::ToDecimalU(type);
  return {FindingKind::TreeCorrupt, page, 0,
          PageAndParent(page, parent) + u" is not read: " + CString(expected) +
              u" was expected; " + held};
}
