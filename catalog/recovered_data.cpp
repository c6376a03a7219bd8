#include "catalog/recovered_data.h"

#include <cstring>

namespace {

constexpr size_t kChunkSize = size_t{1} << 20;

// Appends `value`'s bytes at `at`.
template <class T>
void Put(uint8_t*& at, T value) {
  std::memcpy(at, &value, sizeof value);
  at += sizeof value;
}

template <class T>
T Take(const uint8_t*& at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  at += sizeof value;
  return value;
}

// Bytes of the fixed part of a packed row and of each value's fixed part.
constexpr size_t kRowFixed = 8 + 1 + 1 + 1 + 8 + 4 + 1 + 4;
constexpr size_t kValueFixed = 1 + 1 + 8;

size_t PackedSize(const RecordRow& row) {
  size_t size = kRowFixed;
  for (const Value& value : row.values) {
    size += kValueFixed;
    if (value.type == ValueType::Text || value.type == ValueType::Blob) size += row.BytesOf(value).size();
  }
  return size;
}

}  // namespace

uint8_t* PackedRows::Reserve(size_t size) {
  if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < size) {
    Chunk chunk;
    chunk.capacity = size > kChunkSize ? size : kChunkSize;
    chunk.bytes.reset(new uint8_t[chunk.capacity]);  // not zeroed: every byte is written
    chunks_.push_back(std::move(chunk));
  }
  Chunk& last = chunks_.back();
  starts_.push_back({static_cast<uint32_t>(chunks_.size() - 1), static_cast<uint32_t>(last.used)});
  uint8_t* at = last.bytes.get() + last.used;
  last.used += size;
  return at;
}

void PackedRows::Add(const RecordRow& row) {
  uint8_t* at = Reserve(PackedSize(row));
  Put<int64_t>(at, row.row_id);
  Put<uint8_t>(at, static_cast<uint8_t>((row.has_row_id ? 1 : 0) | (row.complete ? 2 : 0)));
  Put<uint8_t>(at, static_cast<uint8_t>(row.origin.source));
  Put<uint8_t>(at, static_cast<uint8_t>(row.origin.status));
  Put<uint64_t>(at, row.origin.page);
  Put<uint32_t>(at, row.origin.cell_offset);
  Put<uint8_t>(at, static_cast<uint8_t>(row.encoding));
  Put<uint32_t>(at, static_cast<uint32_t>(row.values.size()));
  for (const Value& value : row.values) {
    Put<uint8_t>(at, static_cast<uint8_t>(value.type));
    Put<uint8_t>(at, static_cast<uint8_t>((value.cut_short ? 1 : 0) | (value.uncertain ? 2 : 0)));
    switch (value.type) {
      case ValueType::Integer: Put<int64_t>(at, value.integer); break;
      case ValueType::Real: Put<double>(at, value.real); break;
      case ValueType::Text:
      case ValueType::Blob: {
        const std::string_view data = row.BytesOf(value);
        Put<uint64_t>(at, data.size());
        std::memcpy(at, data.data(), data.size());
        at += data.size();
        break;
      }
      case ValueType::Null:
      case ValueType::Absent: Put<uint64_t>(at, 0); break;
    }
  }
}

void PackedRows::Get(size_t index, RecordRow& row) const {
  row.Clear();
  if (index >= starts_.size()) return;
  const Start start = starts_[index];
  const uint8_t* at = chunks_[start.chunk].bytes.get() + start.offset;
  row.row_id = Take<int64_t>(at);
  const auto flags = Take<uint8_t>(at);
  row.has_row_id = (flags & 1) != 0;
  row.complete = (flags & 2) != 0;
  row.origin.source = static_cast<RowSource>(Take<uint8_t>(at));
  row.origin.status = static_cast<RowStatus>(Take<uint8_t>(at));
  row.origin.page = Take<uint64_t>(at);
  row.origin.cell_offset = Take<uint32_t>(at);
  row.encoding = static_cast<TextEncoding>(Take<uint8_t>(at));
  const auto count = Take<uint32_t>(at);
  for (uint32_t i = 0; i < count; ++i) {
    const auto type = static_cast<ValueType>(Take<uint8_t>(at));
    const auto value_flags = Take<uint8_t>(at);
    switch (type) {
      case ValueType::Integer: row.AddInteger(Take<int64_t>(at)); break;
      case ValueType::Real: row.AddReal(Take<double>(at)); break;
      case ValueType::Text:
      case ValueType::Blob: {
        const auto size = static_cast<size_t>(Take<uint64_t>(at));
        row.AddBytes(type, std::string_view(reinterpret_cast<const char*>(at), size));
        at += size;
        break;
      }
      case ValueType::Null: Take<uint64_t>(at); row.AddNull(); break;
      case ValueType::Absent: Take<uint64_t>(at); row.AddAbsent(); break;
    }
    row.values.back().cut_short = (value_flags & 1) != 0;
    row.values.back().uncertain = (value_flags & 2) != 0;
  }
}

std::vector<RecordRow> PackedRows::All() const {
  std::vector<RecordRow> rows(size());
  for (size_t i = 0; i < rows.size(); ++i) Get(i, rows[i]);
  return rows;
}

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
  RecordRow row;
  for (size_t i = 0; i < set.rows.size(); ++i) {
    set.rows.Get(i, row);
    sink.Accept(row);
  }
}

CString OriginKindText(RowSource source) {
  switch (source) {
    case RowSource::LiveTree: return u"live tree";
    case RowSource::OrphanPage: return u"orphan page";
    case RowSource::FreelistPage: return u"freelist page";
    case RowSource::FreeBlock: return u"free block";
    case RowSource::LogFrame: return u"log frame";
    case RowSource::RollbackJournal: return u"rollback journal";
    case RowSource::FileUnderLog: return u"database file";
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
  if (origin.source == RowSource::RollbackJournal || origin.source == RowSource::FileUnderLog) {
    text += u", page " + platform::ToDecimalU(origin.page);
  } else if (origin.source == RowSource::FreeBlock) {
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
