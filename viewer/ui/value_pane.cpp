/*
 * Fills the Value pane for one selected cell. ShowValue writes the summary (column, type, row id,
 * origin), the date readings and the value into the Text, Hex or Picture tab. Each helper it calls
 * appends whatever it cut or found to notes_, and these are joined into the note line at the end.
 * ShowNothing resets every widget to the empty state, and the constructor starts with it. ShowPage
 * relies on row_, which ShowValue stores, and on a reader set beforehand with SetPageReader.
 */
#include "viewer/ui/value_pane.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <charconv>

#include "catalog/recovered_data.h"
#include "viewer/cell_extent.h"
#include "viewer/date_readings.h"
#include "viewer/ui/hex_view.h"

namespace {

// These indexes follow the order in which the constructor adds the tabs, so reordering either one
// breaks every setTabEnabled and setCurrentIndex call below.
enum Tab { kTextTab, kHexTab, kPictureTab };

// Formats a count with the locale's digit grouping, for example 1234567 as 1,234,567 in an English
// locale. DefaultNumberOptions leaves the group separator switched on.
QString Number(qulonglong value) {
  QLocale locale;
  locale.setNumberOptions(QLocale::DefaultNumberOptions);
  return locale.toString(value);
}

QString EncodingName(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8: return QStringLiteral("UTF-8");
    case TextEncoding::Utf16LittleEndian: return QStringLiteral("UTF-16LE");
    case TextEncoding::Utf16BigEndian: return QStringLiteral("UTF-16BE");
  }
  // Reached only by a value outside the three cases, and gives an empty name.
  return {};
}

// A text's bytes decoded whole (the list stops at a zero; here it shows as ␀).
QString DecodeText(const StoredValue& value) {
  QString text;
  if (value.encoding == TextEncoding::Utf8) {
    text = QString::fromUtf8(value.bytes.data(), static_cast<qsizetype>(value.bytes.size()));
  } else {
    // A trailing odd byte is dropped: 5 bytes give 2 UTF-16 units.
    const size_t units = value.bytes.size() / 2;
    text.resize(static_cast<qsizetype>(units));
    const bool big = value.encoding == TextEncoding::Utf16BigEndian;
    for (size_t i = 0; i < units; ++i) {
      const auto first = static_cast<uint8_t>(value.bytes[2 * i]);
      const auto second = static_cast<uint8_t>(value.bytes[2 * i + 1]);
      // Each pair is joined by hand in the stated byte order. For example, bytes 0x41 0x00 give
      // U+0041 in little-endian and U+4100 in big-endian. Units are stored as they are, without
      // validation.
      text[static_cast<qsizetype>(i)] = QChar(static_cast<char16_t>(big ? (first << 8) | second : (second << 8) | first));
    }
  }
  // Done after decoding, so this covers both the UTF-8 and the UTF-16 path.
  text.replace(QChar(u'\0'), QChar(u'\u2400'));
  return text;
}

}  // namespace

QString ShortestRealText(double value) {
  // The shortest text that reads back as the same double: 2929.246 rather than
  // the 17 digits that merely happen to name it.
  char text[32];
  // With no format argument, to_chars picks the shortest round-trip form, which fits in the
  // 32-byte buffer.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return QString::fromLatin1(text, result.ptr - text);
}

namespace {

// A one-line type description carrying the integer or real itself, or the byte count for text and
// blob, for example "blob, 2,048 bytes".
QString TypeName(const StoredValue& value) {
  switch (value.type) {
    case ValueType::Absent: return QObject::tr("no value (the record holds fewer columns)");
    case ValueType::Null: return QStringLiteral("NULL");
    case ValueType::Integer: return QObject::tr("integer (64-bit), %1").arg(value.integer);
    case ValueType::Real: return QObject::tr("real (64-bit floating point), %1").arg(ShortestRealText(value.real));
    case ValueType::Text:
      return QObject::tr("text (%1), %2 bytes").arg(EncodingName(value.encoding), Number(value.bytes.size()));
    case ValueType::Blob: return QObject::tr("blob, %1 bytes").arg(Number(value.bytes.size()));
  }
  return {};
}

// Builds the origin phrase in this order: the source and position, then the status (deleted, older
// copy, unknown), then for rows outside the live tree the certainty words, all joined by commas.
QString SourceText(const RowOrigin& origin) {
  QString status = origin.status == RowStatus::Deleted     ? QObject::tr(", deleted")
                   : origin.status == RowStatus::OlderCopy ? QObject::tr(", an older copy")
                   : origin.status == RowStatus::Unknown   ? QObject::tr(", status unknown")
                                                           : QString();
  // How sure a row read outside the live tree is, in the Origin column's words.
  if (origin.source != RowSource::LiveTree)
    status += QStringLiteral(", ") + QString::fromStdU16String(CertaintyText(origin.certainty));
  // Used by the four sources that lie in the database file itself. The log, journal and
  // file-under-log cases word the numbers their own way.
  const QString at = QObject::tr("page %1, cell at offset %2").arg(Number(origin.page), Number(origin.cell_offset));
  switch (origin.source) {
    case RowSource::LiveTree: return QObject::tr("the table's b-tree, %1").arg(at) + status;
    case RowSource::OrphanPage: return QObject::tr("recovered from an orphan page, %1").arg(at) + status;
    case RowSource::FreelistPage: return QObject::tr("recovered from a freelist page, %1").arg(at) + status;
    case RowSource::FreeBlock: return QObject::tr("recovered from free space, %1").arg(at) + status;
    // Here origin.page is shown as a log frame number, not a file page.
    case RowSource::LogFrame:
      return QObject::tr("recovered from write-ahead log frame %1, cell at offset %2")
                 .arg(Number(origin.page), Number(origin.cell_offset)) + status;
    case RowSource::RollbackJournal:
      return QObject::tr("recovered from the rollback journal, page %1, cell at offset %2")
                 .arg(Number(origin.page), Number(origin.cell_offset)) + status;
    case RowSource::FileUnderLog:
      return QObject::tr("recovered from the database file's page %1, which the write-ahead log replaces, "
                         "cell at offset %2")
                 .arg(Number(origin.page), Number(origin.cell_offset)) + status;
  }
  return {};
}

}  // namespace

// Every child gets this pane as parent, so Qt deletes them with it. picture_ is then handed to
// picture_area_ through setWidget.
ValuePane::ValuePane(QWidget* parent)
    : QWidget(parent),
      summary_(new QLabel(this)),
      dates_(new QLabel(this)),
      note_(new QLabel(this)),
      tabs_(new QTabWidget(this)),
      text_(new QPlainTextEdit(this)),
      hex_(new HexView(this)),
      picture_area_(new QScrollArea(this)),
      picture_(new QLabel(this)),
      show_page_(new QPushButton(tr("Show page"), this)) {
  for (QLabel* label : {summary_, dates_, note_}) {
    // Plain text, so markup characters coming from the file are shown literally rather than
    // interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->setUndoRedoEnabled(false);
  picture_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  picture_area_->setWidget(picture_);
  // Not resizable: the label keeps the size ShowPicture gives it, and the area scrolls over a
  // picture larger than the pane.
  picture_area_->setWidgetResizable(false);
  tabs_->addTab(text_, tr("Text"));
  tabs_->addTab(hex_, tr("Hex"));
  tabs_->addTab(picture_area_, tr("Picture"));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(note_, 1);
  buttons->addWidget(show_page_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(summary_);
  layout->addWidget(dates_);
  layout->addWidget(tabs_, 1);
  layout->addLayout(buttons);
  connect(show_page_, &QPushButton::clicked, this, &ValuePane::ShowPage);
  // Starting empty also disables the Picture tab and the Show page button.
  ShowNothing();
}

void ValuePane::ShowNothing() {
  // Reset so that ShowPage, which reads row_, no longer refers to the previous cell.
  row_ = {};
  summary_->setText(tr("Select a cell to see its value."));
  ShowDates({});
  note_->clear();
  text_->clear();
  hex_->SetBytes({});
  picture_->clear();
  // Shrinking the label as well leaves no scroll range from an earlier picture.
  picture_->resize(0, 0);
  tabs_->setTabEnabled(kPictureTab, false);
  show_page_->setEnabled(false);
}

bool ValuePane::HasPage(const StoredRowInfo& row) {
  // A page can be shown only for a row whose origin is known (typed) and names a nonzero page.
  if (!row.typed || row.origin.page == 0) return false;
  // Side-file pages, and the file's own pages the log replaces, are not what the
  // page view shows.
  return row.origin.source != RowSource::LogFrame && row.origin.source != RowSource::RollbackJournal &&
         row.origin.source != RowSource::FileUnderLog;
}

void ValuePane::ShowValue(const QString& column, const StoredValue& value, const StoredRowInfo& row) {
  row_ = row;
  // Cleared per value. The helpers below only append, and the note line is written once at the
  // end.
  notes_.clear();
  QStringList lines;
  lines << tr("Column %1: %2").arg(column, TypeName(value));
  if (value.cut_short) notes_ << tr("The value ended early in the file: what could be read is shown.");
  if (row.has_row_id) lines << tr("Row id %1").arg(row.row_id);
  lines << (row.typed ? tr("Read from %1").arg(SourceText(row.origin)) : tr("Where the row was read is not known."));
  summary_->setText(lines.join(u'\n'));
  // Only numbers can be read as dates; any other type passes an empty list, which hides the dates
  // label.
  if (value.type == ValueType::Integer)
    ShowDates(PlausibleDateReadings(value.integer));
  else if (value.type == ValueType::Real)
    ShowDates(PlausibleDateReadings(value.real));
  else
    ShowDates({});

  // The previous value's text and picture go first. Only ShowPicture turns the Picture tab back
  // on, and only if it decodes this blob.
  text_->clear();
  picture_->clear();
  picture_->resize(0, 0);
  tabs_->setTabEnabled(kPictureTab, false);
  const bool has_bytes = value.type == ValueType::Text || value.type == ValueType::Blob;
  // Integers, reals, NULL and absent values leave the hex view empty.
  hex_->SetBytes(has_bytes ? value.bytes : std::string());
  switch (value.type) {
    case ValueType::Text:
      ShowText(value);
      tabs_->setCurrentIndex(kTextTab);
      break;
    case ValueType::Blob:
      ShowPicture(value.bytes);
      // A blob that decoded as a picture opens on the Picture tab; any other blob opens on the Hex
      // tab.
      tabs_->setCurrentIndex(tabs_->isTabEnabled(kPictureTab) ? kPictureTab : kHexTab);
      break;
    case ValueType::Integer: text_->setPlainText(QString::number(value.integer)); tabs_->setCurrentIndex(kTextTab); break;
    case ValueType::Real: text_->setPlainText(ShortestRealText(value.real)); tabs_->setCurrentIndex(kTextTab); break;
    case ValueType::Null:
    case ValueType::Absent: tabs_->setCurrentIndex(kTextTab); break;
  }
  note_->setText(notes_.join(u' '));
  // Show page needs both a row whose page lies in the main file and a reader set through
  // SetPageReader.
  show_page_->setEnabled(HasPage(row) && read_page_ != nullptr);
}

void ValuePane::ShowDates(const std::vector<DateReading>& readings) {
  dates_->setVisible(!readings.empty());
  if (readings.empty()) {
    dates_->clear();
    return;
  }
  QStringList lines{tr("As a date (1990 to 2040):")};
  for (const DateReading& reading : readings) {
    // The offset is asked for at each reading's own instant, not once for all readings.
    const int32_t offset = LocalUtcOffset(reading.instant);
    lines << tr("%1: %2, local %3")
                 .arg(QString::fromStdU16String(std::u16string(EpochName(reading.epoch))),
                      QString::fromStdU16String(DateText(reading.instant)),
                      QString::fromStdU16String(DateText(reading.instant, offset)));
  }
  dates_->setText(lines.join(u'\n'));
}

void ValuePane::ShowText(const StoredValue& value) {
  QString text = DecodeText(value);
  const qsizetype length = text.size();
  // Appends to the summary that ShowValue has just written, so it must run after that text is set.
  QString summary = summary_->text();
  summary_->setText(summary + u'\n' + tr("%1 characters").arg(Number(static_cast<qulonglong>(length))));
  // The length counts UTF-16 units. For example, 1,500,000 units keep the first 1,000,000, gain an
  // ellipsis and add a note saying so.
  if (length > kTextCharacters) {
    text.truncate(kTextCharacters);
    text += QStringLiteral("…");
    notes_ << tr("The first %1 of %2 characters are shown.")
                  .arg(Number(kTextCharacters), Number(static_cast<qulonglong>(length)));
  }
  text_->setPlainText(text);
}

void ValuePane::ShowPicture(const std::string& bytes) {
  // An empty blob adds no note and leaves the Picture tab disabled.
  if (bytes.empty()) return;
  if (bytes.size() > kPictureBytes) {
    notes_ << tr("A blob over %1 bytes is not tried as a picture.").arg(Number(kPictureBytes));
    return;
  }
  // fromRawData points into bytes without copying, so bytes must outlive the buffer and the
  // reader; both end with this function.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // canRead checks the header against Qt's image formats. Bytes that none accepts leave only the
  // hex view, with no note.
  if (!reader.canRead()) return;
  const QSize size = reader.size();
  // The size comes from the header before decoding and is multiplied in 64 bits. For example,
  // 20000 × 20000 = 400,000,000 exceeds the 268,435,456 limit. An invalid (unknown) size skips
  // this check.
  if (size.isValid() && qint64{size.width()} * size.height() > kPicturePixels) {
    notes_ << tr("The picture (%1 × %2) is too large to show.").arg(size.width()).arg(size.height());
    return;
  }
  // The format is taken before read(), for use in the note.
  const QString format = QString::fromLatin1(reader.format()).toUpper();
  const QImage image = reader.read();
  // A failed decode also leaves the Picture tab off, without a note.
  if (image.isNull()) return;
  picture_->setPixmap(QPixmap::fromImage(image));
  picture_->resize(image.size());
  tabs_->setTabEnabled(kPictureTab, true);
  notes_ << tr("A %1 picture, %2 × %3.")
                .arg(format)
                .arg(image.width())
                .arg(image.height());
}

void ValuePane::ShowPage() {
  // Checked again because ShowPage is public and can be called without the button being enabled.
  if (!HasPage(row_) || !read_page_) return;
  const PageBytes page = read_page_(row_.origin.page);
  // A non-empty reason means there are no bytes: it replaces the note line, and the hex view keeps
  // the value's bytes.
  if (!page.why_not.isEmpty()) {
    note_->setText(page.why_not);
    return;
  }
  hex_->SetBytes(page.bytes);
  // For a format3 page, the cell's extent is worked out from the page bytes. Otherwise only the
  // byte at the cell offset is marked, so offset 3072 gives the range 3072 to 3073.
  const auto [begin, end] =
      page.format3 ? Format3TableCellExtent(page.bytes, row_.origin.cell_offset)
                   : std::pair<size_t, size_t>{row_.origin.cell_offset, row_.origin.cell_offset + 1};
  hex_->SetMark(begin, end);
  tabs_->setCurrentIndex(kHexTab);
  // end - begin is the marked length, which the note calls the cell's bytes.
  note_->setText(tr("Page %1 (file offset %2, %3 bytes); the cell's %4 bytes are marked from offset %5.")
                     .arg(Number(row_.origin.page), Number(page.file_offset), Number(page.bytes.size()),
                          Number(end - begin), Number(begin)));
}
