#!/usr/bin/env bash
# Makes the seed corpora of the fuzz targets in OUTDIR (default build-fuzz/corpus):
#   OUTDIR/format3  small databases made with the sqlite3 program: several page
#                   sizes, UTF-8 and both UTF-16 orders, overflow rows, multi-level
#                   b-trees, freeblocks, indexes, views, triggers, WITHOUT ROWID,
#                   generated, STRICT and virtual tables, a slice of Chinook, and one
#                   database behind 1,000 foreign bytes;
#   OUTDIR/format2  the format 2.1 fixtures, those above 16 pages cut to their first
#                   16, and damaged heads of deleted.db for the recovery scan;
#   OUTDIR/sides    a database and a side file in one input, as side_files_fuzzer
#                   reads them: write-ahead logs with committed, superseded and
#                   uncommitted frames (over WITHOUT ROWID tables too), a torn log,
#                   a log of another page size, and an interrupted write's journal.
# The probe targets take format3 and format2. Seeds are regenerated, never committed.
# They are kept small (a few dozen pages at most): libFuzzer grows no input beyond
# its largest seed, and the time an input takes grows with its pages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-fuzz/corpus}
rm -rf "$out/format3" "$out/format2" "$out/sides"
mkdir -p "$out/format3" "$out/format2" "$out/sides"
f3=$out/format3

# seed NAME PAGE_SIZE ENCODING SQL: one database in the format 3 seed folder.
seed() {
  local name=$1 page=$2 encoding=$3 sql=$4
  printf 'PRAGMA page_size=%s;\nPRAGMA encoding="%s";\n%s\n' "$page" "$encoding" "$sql" |
    sqlite3 "$f3/$name.db"
}

small_schema="CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, score REAL, data BLOB);
INSERT INTO t VALUES(1,'alpha',1.5,x'00ff'),(2,'beta',-2.25,NULL),(3,'gamma',1e300,x'');
INSERT INTO t(name, score) VALUES('é ü 漢字', 0), (NULL, 3);
CREATE INDEX t_name ON t(name);
CREATE VIEW v AS SELECT name FROM t;
CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;"

for page in 512 1024 4096 8192; do
  seed "small_p$page" "$page" UTF-8 "$small_schema"
done
seed small_utf16le 1024 UTF-16le "$small_schema"
seed small_utf16be 1024 UTF-16be "$small_schema"

# Rows longer than a page: overflow chains in table and schema records.
seed overflow_p512 512 UTF-8 "CREATE TABLE big(a TEXT, b BLOB, c INTEGER);
INSERT INTO big VALUES(printf('%.*c', 1500, 'x'), randomblob(2000), 7);
INSERT INTO big VALUES('short', zeroblob(700), -1);
CREATE TABLE wide_name_$(printf 'n%.0s' $(seq 60))(x);"
seed overflow_utf16 1024 UTF-16le "CREATE TABLE big(a TEXT, b INTEGER);
INSERT INTO big VALUES(printf('%.*c', 3000, 'y'), 1);"

# Enough rows for interior pages, then deletions that leave freeblocks.
seed tree_p512 512 UTF-8 "CREATE TABLE r(id INTEGER PRIMARY KEY, v TEXT, w INTEGER);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400)
INSERT INTO r SELECT i, printf('row %d', i), i*i FROM n;
DELETE FROM r WHERE id % 7 = 0;"
seed tree_p1024_utf16 1024 UTF-16le "CREATE TABLE r(id INTEGER PRIMARY KEY, v TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300)
INSERT INTO r SELECT i, printf('row %d', i) FROM n;"

# Neighbouring rows deleted (merged free blocks), values updated, and a table
# dropped with its index, view and trigger: schema records and freelist trunks for
# the carving of deleted rows.
seed dropped_p512 512 UTF-8 "PRAGMA secure_delete=OFF;
CREATE TABLE gone(id INTEGER PRIMARY KEY, word TEXT, amount REAL);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200)
INSERT INTO gone SELECT i, 'word-' || i, i / 4.0 FROM n;
CREATE INDEX gone_word ON gone(word);
CREATE VIEW gone_view AS SELECT word FROM gone;
CREATE TRIGGER gone_trigger AFTER INSERT ON gone BEGIN SELECT 1; END;
CREATE TABLE items(code INTEGER, name TEXT, qty INTEGER);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300)
INSERT INTO items SELECT 20000 + i, 'item-' || i, i % 97 FROM n;
DELETE FROM items WHERE rowid % 10 IN (5, 6, 7);
UPDATE items SET name = 'x' WHERE rowid % 11 = 2;
DROP VIEW gone_view;
DROP TABLE gone;"

# A schema spread over several pages (page 1 an interior page).
schema=""
for i in $(seq 1 20); do
  schema="$schema CREATE TABLE table_$i(a INTEGER PRIMARY KEY, b TEXT, c REAL); INSERT INTO table_$i VALUES($i,'v$i',$i.5);"
done
seed bigschema_p512 512 UTF-8 "$schema"

seed misc_p1024 1024 UTF-8 "CREATE TABLE kv(k TEXT PRIMARY KEY, v) WITHOUT ROWID;
INSERT INTO kv VALUES('a',1),('b',2);
CREATE TABLE \"odd+name~#\"(\"col one\" INT, [col#2] TEXT);
INSERT INTO \"odd+name~#\" VALUES(1,'x');
CREATE TABLE nums(i INTEGER, r REAL);
INSERT INTO nums VALUES(0,0.0),(1,1.0),(-1,-1.5),(127,1e-300),(-129,3.14),(32768,0),(8388608,0),(2147483648,0),(140737488355328,0),(-9223372036854775808,0);"

# Rows in an index b-tree: a WITHOUT ROWID table with a two-column key, several
# levels and records that spill from leaf and interior cells; generated columns.
seed without_rowid_p512 512 UTF-8 "CREATE TABLE w(a INT, b TEXT, c, PRIMARY KEY(b, a)) WITHOUT ROWID;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<150)
INSERT INTO w SELECT i % 13, printf('%05d', i) || CASE WHEN i % 40 = 0 THEN printf('%.*c', 900, 'k') ELSE '' END,
  CASE WHEN i % 25 = 0 THEN randomblob(1200) ELSE i * 0.5 END FROM n;
CREATE TABLE g(x INTEGER, v INTEGER AS (x * 2), s TEXT AS (x || '!') STORED, y ANY) STRICT;
INSERT INTO g(x, y) VALUES(1, 'a'), (2, x'00'), (NULL, 3);"

# Virtual tables beside their shadow tables (skipped where sqlite3 lacks the modules).
seed virtual_p1024 1024 UTF-8 "CREATE VIRTUAL TABLE r USING rtree(id, x0, x1);
INSERT INTO r VALUES(1, 0, 1), (2, -5, 5);
CREATE VIRTUAL TABLE f USING fts5(title, body);
INSERT INTO f VALUES('one', 'two three'), ('four', 'five');" 2>/dev/null ||
  rm -f "$f3/virtual_p1024.db"

# WITHOUT ROWID tables: keys of one and of several columns declared out of column
# order, values that spill, enough rows for interior pages.
seed without_rowid_keys_p512 512 UTF-8 "CREATE TABLE w1(name TEXT PRIMARY KEY, n INTEGER, note TEXT) WITHOUT ROWID;
INSERT INTO w1 SELECT printf('key-%04d', value), value, printf('%.*c', value % 50, 'n')
  FROM generate_series(1, 300);
CREATE TABLE w2(a INTEGER, b TEXT, c BLOB, PRIMARY KEY(c, a)) WITHOUT ROWID;
INSERT INTO w2 VALUES(1, 'one', x'01'), (2, printf('%.*c', 900, 'b'), x'02'),
  (3, 'three', zeroblob(1200));"

seed autovacuum_p1024 1024 UTF-8 "PRAGMA auto_vacuum=FULL;
CREATE TABLE a(x TEXT); INSERT INTO a VALUES(printf('%.*c', 2500, 'z'));
CREATE TABLE b(y); INSERT INTO b VALUES(1);"

# A slice of Chinook: a few of its tables, a few dozen rows each.
chinook=$root/tests/data/real/Chinook_Sqlite.sqlite
if [ -f "$chinook" ]; then
  printf 'PRAGMA page_size=1024;\nATTACH %s AS src;
CREATE TABLE Artist AS SELECT * FROM src.Artist LIMIT 40;
CREATE TABLE Album AS SELECT * FROM src.Album LIMIT 40;
CREATE TABLE Track AS SELECT * FROM src.Track LIMIT 40;
CREATE TABLE Invoice AS SELECT * FROM src.Invoice LIMIT 40;\n' "'$chinook'" |
    sqlite3 "$f3/chinook_slice.db"
fi

# A database behind 1,000 foreign bytes (only the probe finds it there).
{ head -c 1000 /dev/zero | tr '\0' 'J'; cat "$f3/small_p512.db"; } >"$f3/prefixed_1000.db"

# pack NAME FLAGS DATABASE SIDE_FILE: one side_files_fuzzer input (see its header):
# a flags byte, the database's length in 4 bytes big-endian, the database, the side file.
pack() {
  local name=$1 flags=$2 db=$3 side=$4 n
  n=$(stat -c %s "$db")
  {
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x\\x%02x' "$flags" $((n >> 24 & 255)) \
      $((n >> 16 & 255)) $((n >> 8 & 255)) $((n & 255)))"
    cat "$db" "$side"
  } >"$out/sides/$name"
}

# Side files are copied while the sqlite3 program holds them: its exit would fold the
# log into the database and delete the journal.
sides_work=$(mktemp -d)
trap 'rm -rf "$sides_work"' EXIT
(
  cd "$sides_work"
  sqlite3 -batch -bail live.db <<'SQL'
PRAGMA page_size=512;
CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT);
INSERT INTO t(b) SELECT 'file-' || value FROM generate_series(1, 20);
PRAGMA journal_mode=WAL;
PRAGMA wal_autocheckpoint=0;
CREATE TABLE kv(k TEXT, v INTEGER, PRIMARY KEY(v, k)) WITHOUT ROWID;
INSERT INTO kv SELECT printf('k%03d', value), value FROM generate_series(1, 60);
INSERT INTO t(b) VALUES(printf('%.*c', 1400, 'L'));
UPDATE t SET b = 'rewritten-' || a WHERE a <= 5;
.shell cp live.db committed.db && cp live.db-wal committed.db-wal
PRAGMA cache_size=2;
BEGIN;
INSERT INTO kv SELECT printf('pending%03d', value), -value FROM generate_series(1, 80);
.shell cp live.db pending.db && cp live.db-wal pending.db-wal
COMMIT;
SQL
  sqlite3 -batch -bail other.db <<'SQL'
PRAGMA page_size=1024;
PRAGMA journal_mode=WAL;
PRAGMA wal_autocheckpoint=0;
CREATE TABLE other(x);
INSERT INTO other VALUES('other');
.shell cp other.db-wal other_size.db-wal
SQL
  sqlite3 -batch -bail journal.db <<'SQL'
PRAGMA page_size=512;
CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT);
CREATE TABLE kv(k TEXT PRIMARY KEY, v) WITHOUT ROWID;
INSERT INTO t(b) SELECT 'before-' || value FROM generate_series(1, 60);
INSERT INTO kv SELECT 'k' || value, value FROM generate_series(1, 60);
PRAGMA cache_size=2;
BEGIN;
UPDATE t SET b = 'during-' || a;
DELETE FROM kv WHERE v % 2 = 0;
.shell cp journal.db during.db && cp journal.db-journal during.db-journal
COMMIT;
SQL
) >/dev/null
head -c -200 "$sides_work/committed.db-wal" >"$sides_work/torn.db-wal"
pack wal_committed 0 "$sides_work/committed.db" "$sides_work/committed.db-wal"
pack wal_committed_as_given 2 "$sides_work/committed.db" "$sides_work/committed.db-wal"
pack wal_pending 2 "$sides_work/pending.db" "$sides_work/pending.db-wal"
pack wal_torn 2 "$sides_work/committed.db" "$sides_work/torn.db-wal"
pack wal_other_page_size 2 "$sides_work/committed.db" "$sides_work/other_size.db-wal"
pack journal_interrupted 1 "$sides_work/during.db" "$sides_work/during.db-journal"

# Format 2.1: the fixtures, the large ones cut to their first 16 pages.
for fixture in "$root"/tests/data/format2/*.db; do
  name=$(basename "$fixture" .db)
  if [ "$(stat -c %s "$fixture")" -le 16384 ]; then
    cp "$fixture" "$out/format2/$name.db"
  else
    head -c 16384 "$fixture" >"$out/format2/${name}_head.db"
  fi
done
# For the recovery scan: free blocks with deleted rows, and pages no live structure
# reaches (the schema page zeroed; the root's first child pointer zeroed).
# (No pipes into head here: the writer of a pipe that head leaves early ends with
# SIGPIPE, which pipefail turns into the script's failure.)
deleted=$root/tests/data/format2/deleted.db
bytes() { dd if="$1" bs=4096 iflag=skip_bytes,count_bytes skip="$2" count="$3" status=none; }
bytes "$deleted" 0 24576 >"$out/format2/deleted_head24.db"
{ bytes "$deleted" 0 1024; head -c 1024 /dev/zero; bytes "$deleted" 2048 22528; } \
  >"$out/format2/deleted_no_schema.db"
{ bytes "$deleted" 0 2056; head -c 4 /dev/zero; bytes "$deleted" 2060 22516; } \
  >"$out/format2/deleted_root_child_zeroed.db"
echo "seeds: $(ls "$f3" | wc -l) format 3, $(ls "$out/format2" | wc -l) format 2.1," \
  "$(ls "$out/sides" | wc -l) with side files in $out"
