#include "catalog/sqlite_base.h"

void sqlite_base::ReleaseOwnedBuffers() {
  owned_texts.clear();
  table_sql.clear();
  trigger_sql.clear();
  index_sql.clear();
  view_sql.clear();
  v2_row_buffers.clear();
  catalog = {};
  owned_texts_w.clear();
  table_sql_w.clear();
  trigger_sql_w.clear();
  index_sql_w.clear();
  view_sql_w.clear();
  recovered_.reset();
}
