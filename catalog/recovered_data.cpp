#include "catalog/recovered_data.h"

const RecoveredSet* RecoveredData::ForTable(size_t table) const {
  for (const RecoveredSet& set : tables) {
    if (set.table >= 0 && static_cast<size_t>(set.table) == table) return &set;
  }
  return nullptr;
}

size_t RecoveredData::RowCount() const {
  size_t count = 0;
  for (const RecoveredSet& set : tables) count += set.rows.size();
  for (const RecoveredSet& set : lost_and_found) count += set.rows.size();
  return count;
}

void SendRecoveredRows(const RecoveredSet& set, RowSink& sink) {
  for (const RecordRow& row : set.rows) sink.Accept(row);
}

CString OriginKindText(RowSource source) {
  switch (source) {
    case RowSource::LiveTree: return u"live tree";
    case RowSource::OrphanPage: return u"orphan page";
    case RowSource::FreelistPage: return u"freelist page";
    case RowSource::FreeBlock: return u"free block";
    case RowSource::LogFrame: return u"log frame";
    case RowSource::RollbackJournal: return u"rollback journal";
  }
  return u"unknown";
}

CString StatusText(RowStatus status) {
  switch (status) {
    case RowStatus::Live: return u"live";
    case RowStatus::Deleted: return u"deleted";
    case RowStatus::OlderCopy: return u"older copy";
    case RowStatus::Unknown: break;
  }
  return u"unknown";
}

CString DescribeOrigin(const RecordRow& row) {
  const RowOrigin& origin = row.origin;
  CString text = OriginKindText(origin.source);
  if (origin.source == RowSource::FreeBlock) {
    text += u" at page " + platform::ToDecimalU(origin.page) + u" offset " +
            platform::ToDecimalU(origin.cell_offset);
  } else {
    text += u" " + platform::ToDecimalU(origin.page);
  }
  text += u", " + StatusText(origin.status);
  for (size_t column = 0; column < row.values.size(); ++column) {
    if (row.values[column].uncertain) text += u"; column " + platform::ToDecimalU(column) + u" uncertain";
  }
  return text;
}
