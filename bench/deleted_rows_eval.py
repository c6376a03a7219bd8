#!/usr/bin/env python3
"""What the recovery scan gives back of deleted rows and older values, by page size
and kind of write, counted against what is still in the file's bytes.

    bench/deleted_rows_eval.py build/cli/quorlex-cli [WORK_DIR]

Each file (made by the sqlite3 program, secure_delete off) holds one table
t(id INTEGER PRIMARY KEY, a TEXT, b INTEGER, c REAL, d BLOB) of 3,000 rows whose
text names the row and its version ('r<id>v<version>-...'). Deleted rows and the
values updates replaced are owed when their text is still in the file, byte for
byte; `quorlex-cli rows FILE t --recovered --format json` gives what comes back.
A row shown is wrong when its values are no version the row ever had; same-as-live
when it is the live row itself. Rows shown more than once (the same record found
in two places) count once as back.
"""
import json, os, random, subprocess, sys, tempfile
CLI = sys.argv[1] if len(sys.argv) > 1 else 'build/cli/quorlex-cli'
WORK = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix='quorlex-eval-')
os.makedirs(WORK, exist_ok=True)
def run_sql(db, sql):
    subprocess.run(['sqlite3', db], input=sql, text=True, check=True, capture_output=True)

def text_for(i, v, rnd):
    n = rnd.choice([5, 12, 30, 80, 200])
    return 'r%dv%d-' % (i, v) + ''.join(rnd.choice('abcdefghij') for _ in range(n))

def scenario(name, page, n, seed, ops, extra=''):
    rnd = random.Random(seed)
    db = os.path.join(WORK, '%s.db' % name)
    if os.path.exists(db): os.remove(db)
    versions = {}  # id -> list of (text, b, c)
    sql = ['PRAGMA page_size=%d; PRAGMA secure_delete=OFF; %s' % (page, extra),
           'CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, b INTEGER, c REAL, d BLOB);', 'BEGIN;']
    for i in range(1, n + 1):
        t = text_for(i, 0, rnd); b = rnd.choice([0, 1, i, i * 1000003, -i]); c = rnd.choice([None, i / 3.0])
        versions[i] = [(t, b, c)]
        sql.append("INSERT INTO t VALUES(%d,'%s',%d,%s,NULL);" % (i, t, b, 'NULL' if c is None else repr(c)))
    sql.append('COMMIT;')
    deleted = set()
    for op in ops:
        kind = op[0]
        if kind == 'scatter':
            ids = [i for i in versions if i not in deleted and rnd.random() < op[1]]
        elif kind == 'range':
            ids = [i for i in range(op[1], op[2]) if i not in deleted]
        elif kind == 'update':
            for i in [i for i in versions if i not in deleted and rnd.random() < op[1]]:
                t = text_for(i, len(versions[i]), rnd); b, c = versions[i][-1][1], versions[i][-1][2]
                versions[i].append((t, b, c))
                sql.append("UPDATE t SET a='%s' WHERE id=%d;" % (t, i))
            continue
        for i in ids:
            deleted.add(i)
        if ids:
            sql.append('DELETE FROM t WHERE id IN (%s);' % ','.join(map(str, ids)))
    run_sql(db, '\n'.join(sql))
    data = open(db, 'rb').read()
    out = subprocess.run([CLI, 'rows', db, 't', '--recovered', '--format', 'json'], capture_output=True, text=True)
    try:
        rows = json.loads(out.stdout)['rows']
    except Exception as e:
        print(name, 'no json', out.stdout[:200], out.stderr[:300]); return
    live = {i: versions[i][-1] for i in versions if i not in deleted}
    # what is owed: deleted rows' last version, and every older version of any row
    owed = set()
    for i, vs in versions.items():
        for v, val in enumerate(vs):
            is_live = i not in deleted and v == len(vs) - 1
            if is_live: continue
            if val[0].encode() in data: owed.add((i, v))
    back = set(); wrong = 0; same = 0; unknown = 0
    for r in rows:
        a = r[1] if len(r) > 1 else None
        if not isinstance(a, str) or not a.startswith('r') or 'v' not in a.split('-')[0]:
            wrong += 1; continue
        try:
            i, v = a[1:].split('-')[0].split('v'); i = int(i); v = int(v)
        except Exception:
            wrong += 1; continue
        if i not in versions or v >= len(versions[i]): wrong += 1; continue
        t, b, c = versions[i][v]
        ok = r[1] == t and r[2] == b and (r[3] == c or (c is not None and r[3] is not None and abs(r[3] - c) < 1e-9))
        if not ok: wrong += 1; continue
        if i in live and v == len(versions[i]) - 1: same += 1; continue
        back.add((i, v))
    got = len(back & owed)
    pct = 100.0 * got / len(owed) if owed else 100.0
    print('%-16s owed %5d  back %5d (%5.1f%%)  shown %5d  wrong %d  same-as-live %d  shown again %d' %
          (name, len(owed), got, pct, len(rows), wrong, same, len(rows) - wrong - same - len(back)))
    missing = sorted(owed - back)[:5]
    if missing and pct < 90: print('   missing e.g.', missing)
    TOTAL[0] += len(owed); TOTAL[1] += got; TOTAL[2] += len(rows); TOTAL[3] += wrong; TOTAL[4] += same

TOTAL = [0, 0, 0, 0, 0]

N = 3000
for page in (512, 1024, 4096, 8192, 65536):
    scenario('scatter%d' % page, page, N, page, [('scatter', 0.2)])
    scenario('range%d' % page, page, N, page + 1, [('range', 1000, 1600)])
    scenario('upd%d' % page, page, N, page + 2, [('update', 0.15)])
    scenario('mixed%d' % page, page, N, page + 3, [('update', 0.1), ('scatter', 0.1), ('range', 2000, 2300), ('update', 0.1)])
scenario('wal4096', 4096, N, 7, [('scatter', 0.2), ('update', 0.1)], 'PRAGMA journal_mode=WAL;')
scenario('autovac4096', 4096, N, 8, [('scatter', 0.2), ('range', 100, 900)], 'PRAGMA auto_vacuum=FULL;')
scenario('incrvac4096', 4096, N, 9, [('scatter', 0.2), ('range', 100, 900)], 'PRAGMA auto_vacuum=INCREMENTAL;')
print('%-16s owed %5d  back %5d (%5.1f%%)  shown %5d  wrong %d (%.2f%%)  same-as-live %d' %
      ('all', TOTAL[0], TOTAL[1], 100.0 * TOTAL[1] / max(TOTAL[0], 1), TOTAL[2], TOTAL[3],
       100.0 * TOTAL[3] / max(TOTAL[2], 1), TOTAL[4]))
