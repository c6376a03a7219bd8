// The table key of the tests: one text per table naming its columns, key column and
// root page, a compact form to state what a schema read gave.
//
//   name "+" { column ["< P.K >"] "~" } "#" root-page-in-decimal
//
// e.g. "t1 +id< P.K >~name~#2".
//
// Names that contain "+", "~" or "#" would break the split, so inside a key those
// three characters (and the escape character itself) are written as the escape
// character U+E000 followed by a letter. Names without them are written unchanged.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/cstring.h"
#include "session/catalog_texts.h"

CString EscapeKeyName(std::u16string_view name);
CString UnescapeKeyName(std::u16string_view escaped);

// Builds a key piece by piece, escaping names as it goes.
class TableKeyBuilder {
 public:
  explicit TableKeyBuilder(std::u16string_view table_name);
  // `is_key` appends "< P.K >" after the name; `marks` > 1 appends it that often.
  void AddColumn(std::u16string_view column_name, int marks = 0);
  CString Finish(uint64_t root_page) const;
  size_t column_count() const { return columns_; }

 private:
  CString key_;
  size_t columns_ = 0;
};

// A key as the rows worker reads it.
struct TableKey {
  CString table_name;
  std::vector<CString> headings;  // unescaped, "< P.K >" kept
  int32_t key_column = -1;        // last heading that ends in ">", or -1
  uint32_t root_page = 0;         // leading decimal digits after "#"; none gives 0

  int32_t key_marker() const { return key_column >= 0 ? key_column + 10 : 0; }
};

TableKey ParseTableKey(std::u16string_view key);
