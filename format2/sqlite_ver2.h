// The format 2.1 parser.
#pragma once

#include <cstdint>

#include "catalog/sqlite_base.h"

class sqlite_ver2 : public sqlite_base {
 public:
  void Parse(const CString& path) override;
  void LoadRows(const CString& path, uint32_t root_page, int32_t column_count,
                const char16_t* table_name, int32_t key_marker) override;
};
