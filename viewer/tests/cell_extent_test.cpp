// Where a table leaf cell lies in its page, as the Value pane marks it.
#include <gtest/gtest.h>

#include <string>

#include "viewer/cell_extent.h"

namespace {

TEST(CellExtent, CoversTheVarintsTheLocalPayloadAndTheOverflowPointer) {
  const struct {
    const char* name;
    size_t offset;
    std::string cell;  // bytes written at `offset` of a 512-byte page of zeros
    size_t begin, end;
  } cases[] = {
      {"payload kept whole", 100, std::string("\x0a\x01", 2), 100, 112},
      // 1000 bytes on 512-byte pages: 39 stay (M = 500 * 32 / 255 - 23), then the
      // 4-byte first overflow page.
      {"payload that spills", 100, std::string("\x87\x68\x05", 3), 100, 146},
      {"clipped to the page", 500, std::string("\x1e\x01", 2), 500, 512},
      {"varints that run off the page", 510, std::string("\x81\x81", 2), 510, 512},
      {"offset past the page", 600, std::string(), 600, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string page(512, '\0');
    page.replace(std::min<size_t>(c.offset, page.size()), c.cell.size(), c.cell);
    EXPECT_EQ(Format3TableCellExtent(page, c.offset), std::make_pair(c.begin, c.end));
  }
}

}  // namespace
