// The objects tree made from a parse of a format 3 file: the items under each
// group, their texts, order and item data, the groups expanded, and the name maps
// of entries that share a text. Schema pages are built byte by byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "format3/sqlite_ver3.h"
#include "tests/support/page_builder.h"
#include "tests/support/parsed_file.h"
#include "tests/support/recording_host.h"
#include "tests/support/test_files.h"
#include "viewer/schema_tree.h"

namespace {

using namespace testing_support;

// A parse of `image`, then the tree as the parse worker reports it, into a host
// with the tree's root and four groups (10 transcript lines of its own).
struct TreeOfParse {
  TreeOfParse(const Bytes& image, uint32_t page_size) {
    WriteBytes(dir / "built.db", image);
    ReadOptions options;
    options.page_size = page_size;
    options.text = TextChoice{};
    parsed = std::make_unique<ParsedFile>(std::make_unique<sqlite_ver3>(), dir / "built.db", options);
    SessionState& session = host.Session();
    const TreeItem root = host.InsertTreeItem(u"built.db", kNoTreeItem, InsertPosition::Last);
    host.SetTreeItemData(root, kRootItemData);
    const char16_t* names[] = {u"TABLES  ", u"INDEXES  ", u"VIEWS  ", u"TRIGGERS  "};
    for (int group = 0; group < 4; ++group) {
      session.GroupItems[group] = host.InsertTreeItem(names[group], root, InsertPosition::Last);
      host.SetTreeItemData(session.GroupItems[group], -2 - group);
    }
    EXPECT_EQ(parsed->outcome(), ParseOutcome::Read);
    ReportSchemaToTree(parsed->parser(), host, session);
  }

  // The transcript after the fixture's own calls.
  std::vector<std::string> Transcript() const {
    std::vector<std::string> lines = host.Transcript();
    lines.erase(lines.begin(), lines.begin() + std::min<size_t>(10, lines.size()));
    return lines;
  }

  struct Object {
    int group;
    std::string text;
    int32_t data;
    bool operator==(const Object& o) const {
      return std::tie(group, text, data) == std::tie(o.group, o.text, o.data);
    }
  };
  std::vector<Object> Objects() {
    std::vector<Object> objects;
    for (int group = kTablesGroup; group <= kTriggersGroup; ++group)
      for (TreeItem child : host.Node(host.Session().GroupItems[group]).children) {
        const auto item = host.Node(child);
        objects.push_back({group, platform::Utf16ToUtf8(item.text), item.data});
      }
    return objects;
  }

  TempDir dir;
  RecordingHost host;
  std::unique_ptr<ParsedFile> parsed;
};

// One item per kind: UTF-8 files put each item first under its group, UTF-16 files
// last (indexes first in both); the groups are expanded tables, triggers, indexes,
// views.
TEST(SchemaTree, ItemsOfEachKindAndTheGroupsExpanded) {
  const struct {
    const char* name;
    bool utf16, big_endian;
    const char* table_place;  // "first" or "last"
  } cases[] = {
      {"UTF-8", false, false, "first"},
      {"UTF-16 little-endian", true, false, "last"},
      {"UTF-16 big-endian", true, true, "last"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseImage image = SchemaOnPage1(1024, 4, FourKindsSchema(c.utf16, c.big_endian));
    if (c.utf16) image.SetTextEncoding(c.big_endian ? 3 : 2);
    TreeOfParse tree(image.Image(), 1024);
    const std::string place = c.table_place;
    const std::vector<std::string> expected = {
        "InsertTreeItem \" t1 \" parent 2 " + place + " -> 6",
        "SetTreeItemData 6 0",
        "InsertTreeItem \" i ON t1\" parent 3 first -> 7",
        "SetTreeItemData 7 0",
        "InsertTreeItem \" v\" parent 4 " + place + " -> 8",
        "SetTreeItemData 8 0",
        "InsertTreeItem \"tr\" parent 5 " + place + " -> 9",
        "SetTreeItemData 9 0",
        "ExpandTreeItem 2",
        "ExpandTreeItem 5",
        "ExpandTreeItem 3",
        "ExpandTreeItem 4",
    };
    EXPECT_EQ(tree.Transcript(), expected);
  }
}

// Entries that share an item text: one item for the last of them in UTF-8 files,
// every index registered in the name map; one item each in UTF-16 files.
TEST(SchemaTree, EntriesSharingATextInBothBranches) {
  for (const bool utf16 : {false, true}) {
    SCOPED_TRACE(utf16 ? "UTF-16" : "UTF-8");
    DatabaseImage image = SchemaOnPage1(1024, 3, SharedNamesSchema(utf16));
    if (utf16) image.SetTextEncoding(2);
    TreeOfParse tree(image.Image(), 1024);
    std::vector<TreeOfParse::Object> expected;
    if (utf16) {
      expected = {{kTablesGroup, " t ", 1}, {kTablesGroup, " t ", 0}, {kIndexesGroup, " i ON t", 1}};
    } else {
      expected = {{kTablesGroup, " t ", 1}, {kIndexesGroup, " i ON t", 1}};
    }
    EXPECT_EQ(tree.Objects(), expected);
    const SessionState& session = tree.host.Session();
    EXPECT_EQ(session.IndexNameMap, (NameMap{{u" i ON t", {1, 0}}}));
    EXPECT_EQ(session.TableNameMap, (utf16 ? NameMap{} : NameMap{{u" t ", {1, 0}}}));
  }
}

}  // namespace
