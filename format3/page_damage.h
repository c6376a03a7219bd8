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
#include <vector>

#include "catalog/findings.h"
#include "file_access/reader.h"
#include "format3/page_geometry.h"

enum class ChildFault { NoPage, ReadAlready, TooDeep };

// `page` (a child of `parent`, 0 for a root) could not be followed for `fault`, or,
// when it lies past the end of the file, for that.
Finding ChildNotFollowed(const PageGeometry& geometry, uint64_t parent, uint32_t page,
                         ChildFault fault);

// Whether a walk may read `page`, a child of `parent` (0 for a root) `depth`
// levels down: it names a page, lies within kMaxTreeDepth and was not read before
// in this load (it is then marked read). When not, `why` says so.
bool MayFollow(const PageGeometry& geometry, uint64_t parent, uint32_t page, size_t depth,
               std::vector<bool>& read, Finding& why);

// `page` was expected to be `expected` ("a table b-tree page") and holds a page of
// type `type` instead (`type_read` false: its header could not be read at all).
Finding PageNotOfKind(Reader& source, const PageGeometry& geometry, uint64_t parent,
                      uint32_t page, std::u16string_view expected, uint8_t type, bool type_read);
