// The Value pane: the whole value of the selected cell.
//
// A text is shown wrapped, with its length; a blob as a hex dump and, when Qt can
// decode it (PNG, JPEG, GIF, BMP ...), as a picture; every value with its type and
// size, the row id and where the row was read from (page and cell offset, or what
// a recovered row came from). "Show page" puts the raw bytes of that page into the
// hex view with the cell's bytes marked.
//
// Nothing shown here can hold up the window: a text is cut at kTextCharacters, a
// picture is decoded only up to kPictureBytes of data and kPicturePixels, and the
// hex view draws only the lines on screen; what is cut is said in the note line.
//
// An integer or real is also read as a date in the common epochs (date_readings.h);
// the readings that fall in 1990 to 2040 are listed under the summary, each in UTC
// and in local time.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "viewer/row_store.h"

struct DateReading;

class HexView;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;

// A real as the Value pane shows it: the shortest text that reads back to the
// same double (the list keeps its six decimals).
QString ShortestRealText(double value);

// The bytes of one page of the file being read, or why there are none.
struct PageBytes {
  std::string bytes;
  uint64_t file_offset = 0;
  bool format3 = true;
  QString why_not;  // empty when `bytes` holds the page
};

class ValuePane : public QWidget {
  Q_OBJECT

 public:
  static constexpr qsizetype kTextCharacters = 1'000'000;
  static constexpr size_t kPictureBytes = size_t{64} << 20;
  static constexpr qint64 kPicturePixels = qint64{16384} * 16384;

  using PageReader = std::function<PageBytes(uint64_t page)>;

  explicit ValuePane(QWidget* parent = nullptr);

  void SetPageReader(PageReader reader) { read_page_ = std::move(reader); }
  // Shows one cell's value; `column` is its heading.
  void ShowValue(const QString& column, const StoredValue& value, const StoredRowInfo& row);
  // No cell selected.
  void ShowNothing();
  // Reads the row's page and shows it with the cell marked ("Show page").
  void ShowPage();

  QLabel* Summary() const { return summary_; }
  QLabel* Note() const { return note_; }
  // The date readings of the value shown; hidden when there are none.
  QLabel* Dates() const { return dates_; }
  QTabWidget* Tabs() const { return tabs_; }
  QPlainTextEdit* TextView() const { return text_; }
  HexView* Hex() const { return hex_; }
  QLabel* Picture() const { return picture_; }
  QPushButton* ShowPageButton() const { return show_page_; }

 private:
  void ShowText(const StoredValue& value);
  void ShowDates(const std::vector<DateReading>& readings);
  void ShowPicture(const std::string& bytes);
  static bool HasPage(const StoredRowInfo& row);

  QLabel* summary_;
  QLabel* dates_;
  QLabel* note_;
  QTabWidget* tabs_;
  QPlainTextEdit* text_;
  HexView* hex_;
  QScrollArea* picture_area_;
  QLabel* picture_;
  QPushButton* show_page_;
  PageReader read_page_;
  StoredRowInfo row_;
  QStringList notes_;
};
