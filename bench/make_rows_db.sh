#!/usr/bin/env bash
# Makes the benchmarks' database once: one table of $ROWS (default 1,000,000) rows
# and 8 mixed columns (integer key, texts, real, integer, blob, NULLs).
#
#   bench/make_rows_db.sh WORK_FOLDER     prints the database's path
set -euo pipefail
work=$1
rows=${ROWS:-1000000}
mkdir -p "$work"
db="$work/rows_${rows}.db"
if [ ! -f "$db" ]; then
  echo "making $db ($rows rows)" >&2
  rm -f "$db.tmp"
  sqlite3 "$db.tmp" <<SQL
pragma page_size=4096;
create table t(id integer primary key, name text, city text, price real, qty integer,
               data blob, note text, flag);
with recursive n(i) as (select 1 union all select i + 1 from n where i < $rows)
insert into t(name, city, price, qty, data, note, flag) select
  'customer ' || i,
  case i % 5 when 0 then 'Berlin' when 1 then 'São Paulo' when 2 then 'Zürich'
             when 3 then 'New York' else 'Tokyo' end,
  round(i * 0.731, 2),
  (i * 7919) % 100000 - 5000,
  case when i % 3 = 0 then null else randomblob(8 + i % 24) end,
  case when i % 4 = 0 then null else 'note, "quoted" ' || (i % 1000) end,
  case when i % 2 = 0 then null else i % 7 end
from n;
SQL
  mv "$db.tmp" "$db"
fi
echo "$db"
