// The walk of the schema tree (the table b-tree rooted at page 1) and the reading of
// every schema record in it.
//
// The whole tree is walked, children in order: page 1's left children and their
// subtrees first, then the subtree of its right-most child (page types 0 to 4 on page
// 1 lead to its right-most child only). A child page number must name a page of the
// file, a page is read at most once, and the depth is bounded, so a damaged tree
// ends every walk. Interior table pages (type 5) lead to their children; any other
// page reached is read as a leaf of schema records.
//
// Interior page, cell pointer array 12 bytes after the b-tree header's start:
//
//   offset  width  field (of a cell)
//   0       4      left child page number
//   4       1-9    key (varint), not used
//
// Every row of type "index" (automatic indexes, whose sql is NULL, included) adds
// its root page and table to the parser's index roots, for the index evidence.
//
// Without a header (the file read without one) and with page 1 no b-tree page,
// the schema's leaves that outgrew page 1 may survive on other pages: a table leaf
// every cell of which reads as a schema row (a known kind, a CREATE statement, or
// none for an automatic index, a root page within the file) is read as one. Before
// them, an image of page 1 that a side file kept (a rollback journal's copy of the
// page as the last commit left it, else the newest log frame of it) is read as
// page 1: its cells are the schema as it was, the tables named as themselves and
// read from their roots in the file. A statement that spilled out of the image is
// read as far as the image holds it. What the image's free space holds is left to
// the recovery scan: the objects dropped before that image was taken.
//
// Each leaf page sets the progress range to its cell count and each text read sets
// the position to its cell index + 1.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>

#include "catalog/page_image.h"

#include "catalog/read_monitor.h"
#include "file_access/reader.h"
#include "format3/page_geometry.h"
#include "format3/schema_catalog.h"
#include "format3/schema_record.h"
#include "format3/sqlite_ver3.h"

enum class TextBranch { Utf8, Utf16LittleEndian, Utf16BigEndian };

// The side files' image of page 1 that stands in for a lost page 1: the rollback
// journal's (the page as the last commit left it), else the newest log frame's;
// null when none has the database's page size.
const PageImage* ImageOfPageOne(std::span<const PageImage> images, uint64_t page_size);

class SchemaDiscovery {
 public:
  // Deeper than any b-tree of a file of 2^32 pages can be.
  static constexpr unsigned kMaxDepth = 32;

  // `images`: the side files' page images, of which an image of page 1 stands in
  // for a lost page 1 of a file read without its header.
  SchemaDiscovery(sqlite_ver3& parser, ReadMonitor& monitor, Reader& source, const PageGeometry& geometry,
                  TextBranch branch, std::span<const PageImage> images = {});

  void Run();

 private:
  void Visit(uint64_t page, unsigned depth, SchemaPass pass);
  void VisitChildren(uint64_t page, const PageHeader& header, unsigned depth, SchemaPass pass);
  // Whether a child page number read from `parent` may be followed; a bad one is a
  // finding. `root_right_most`: the number
  // is page 1's right-most pointer.
  bool ChildIsPage(uint64_t child, uint64_t parent, bool root_right_most = false);
  void ReadLeaf(uint64_t page, const PageHeader& header, SchemaPass pass);
  void ReadSurvivingLeaves(SchemaPass pass);
  void ReadImageOfPageOne(SchemaPass pass);
  bool IsSchemaLeaf(uint64_t page, const PageHeader& header);
  // A text field as stored, in the walk's encoding.
  CString Decoded(const std::string& bytes) const;
  void NoteIndexRoot(const SchemaCellText::RowFields& fields);
  // Damage that only the log tells of.
  void Log(uint64_t page, const CString& line) { monitor_.Report({FindingKind::Logged, page, 0, line}); }

  sqlite_ver3& parser_;
  ReadMonitor& monitor_;
  Reader& source_;
  const PageGeometry& geometry_;
  TextBranch branch_;
  SchemaCatalog catalog_;
  std::unordered_set<uint64_t> visited_;
  std::span<const PageImage> images_;
};
