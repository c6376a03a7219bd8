// Where a table row's cell lies in its page, for marking it in a page's bytes.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

// The bytes [begin, end) of a format 3 table leaf cell starting at `offset` in
// `page`: its payload size and row id varints, the part of the payload kept on the
// page and, when the payload spills, the first overflow page number (the engine's
// local-payload rule for a usable size of the page's size). Clipped to the page;
// {offset, offset} when the offset lies outside it.
std::pair<size_t, size_t> Format3TableCellExtent(std::string_view page, size_t offset);
