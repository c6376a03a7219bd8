/*
 * Empties the parser's catalog and drops its share of the recovered rows.
 */
#include "catalog/sqlite_base.h"

void sqlite_base::ReleaseOwnedBuffers() {
  catalog = {};
  recovered_.reset();
}
