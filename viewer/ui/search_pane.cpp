/*
 * Builds the search pane's widgets and turns their input into signals, leaving the search itself
 * to whoever listens. SearchRequested carries the typed text, StopRequested comes from Stop, and
 * HitChosen carries a result row from a click or from Enter on the current row. The listener calls
 * ShowRunning when a search starts, ShowResult when it ends and ShowNote for other messages, and
 * these update the results model, the Stop button and the status line. An item delegate draws the
 * excerpt column with its match marked, reading where the match lies from the model's kMatchRole.
 */
#include "viewer/ui/search_pane.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "session/table_search.h"
#include "viewer/ui/search_results_model.h"

namespace {

// Draws an excerpt with its match bold on an amber ground, which reads on the
// light and the dark look alike.
class ExcerptDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Lets the style draw the cell's background, focus and selection with the text removed, then
  // draws the text itself in three pieces: before the match, the match, and after it. With the
  // text "price 7.5 each" and a match point of (6, 3), the pieces are "price ", "7.5" and " each".
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const QString text = item.text;
    item.text.clear();
    const QWidget* widget = item.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    const QPoint match = index.data(SearchResultsModel::kMatchRole).toPoint();
    const QString parts[3] = {text.left(match.x()), text.mid(match.x(), match.y()),
                              text.mid(match.x() + match.y())};
    // The text area is inset two pixels each side, and the clip set below keeps text longer than
    // the cell from drawing past it.
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget).adjusted(2, 0, -2, 0);
    const bool selected = (item.state & QStyle::State_Selected) != 0;
    const QColor normal = item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QFont bold = item.font;
    bold.setBold(true);

    painter->save();
    painter->setClipRect(area);
    int x = area.left();
    for (int part = 0; part < 3; ++part) {
      const QFont& font = part == 1 ? bold : item.font;
      const int width = QFontMetrics(font).horizontalAdvance(parts[part]);
      const QRect box(x, area.top(), width, area.height());
      // Only the match gets the fill, trimmed two pixels top and bottom, and its pen is black
      // whether or not the row is selected, so it stays readable on the fill.
      if (part == 1) painter->fillRect(box.adjusted(0, 2, 0, -2), QColor(0xFF, 0xC8, 0x4A));
      painter->setFont(font);
      painter->setPen(part == 1 ? QColor(Qt::black) : normal);
      painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, parts[part]);
      // Each piece starts where the previous one ended, measured in its own font, since the bold
      // match is wider than the same text set plain.
      x += width;
    }
    painter->restore();
  }
};

}  // namespace

// Every child gets this pane as parent, so Qt deletes them with it.
SearchPane::SearchPane(QWidget* parent)
    : QWidget(parent),
      needle_(new QLineEdit(this)),
      search_(new QPushButton(tr("Search"), this)),
      stop_(new QPushButton(tr("Stop"), this)),
      status_(new QLabel(this)),
      results_(new QTableView(this)),
      model_(new SearchResultsModel(this)) {
  needle_->setPlaceholderText(tr("Text or number to find in every table"));
  needle_->setClearButtonEnabled(true);
  // Stop stays disabled until ShowRunning, and ShowResult disables it again.
  stop_->setEnabled(false);
  // Plain text, so a needle containing markup is shown as typed rather than interpreted.
  status_->setTextFormat(Qt::PlainText);

  results_->setModel(model_);
  results_->setItemDelegateForColumn(SearchResultsModel::kExcerptColumn, new ExcerptDelegate(results_));
  results_->setSelectionBehavior(QAbstractItemView::SelectRows);
  results_->setSelectionMode(QAbstractItemView::SingleSelection);
  results_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  results_->setWordWrap(false);
  results_->verticalHeader()->hide();
  // Rows are one line of the font plus six pixels, since word wrap is off and each cell shows a
  // single line.
  results_->verticalHeader()->setDefaultSectionSize(results_->fontMetrics().height() + 6);
  results_->horizontalHeader()->setStretchLastSection(true);
  results_->setColumnWidth(SearchResultsModel::kTableColumn, 180);
  results_->setColumnWidth(SearchResultsModel::kRowIdColumn, 70);
  results_->setColumnWidth(SearchResultsModel::kColumnColumn, 120);
  // The filter catches Enter on the results; see eventFilter.
  results_->installEventFilter(this);

  auto* line = new QHBoxLayout();
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(needle_, 1);
  line->addWidget(search_);
  line->addWidget(stop_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  layout->addLayout(line);
  layout->addWidget(status_);
  layout->addWidget(results_, 1);

  // Return in the line and the Search button both go through the same check in AskSearch.
  connect(needle_, &QLineEdit::returnPressed, this, &SearchPane::AskSearch);
  connect(search_, &QPushButton::clicked, this, &SearchPane::AskSearch);
  connect(stop_, &QPushButton::clicked, this, &SearchPane::StopRequested);
  connect(results_, &QTableView::clicked, this, [this](const QModelIndex& index) { emit HitChosen(index.row()); });
}

// An empty line asks for nothing; text made only of spaces still goes out.
void SearchPane::AskSearch() {
  if (!needle_->text().isEmpty()) emit SearchRequested(needle_->text());
}

bool SearchPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == results_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && results_->currentIndex().isValid()) {
      emit HitChosen(results_->currentIndex().row());
      // Consuming the key stops the view from handling the same Enter as well, so one key press
      // asks for a hit once.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SearchPane::FocusNeedle() {
  needle_->setFocus(Qt::ShortcutFocusReason);
  needle_->selectAll();
}

void SearchPane::ShowRunning(const QString& needle) {
  // The old hits are dropped at once, so rows from the previous search can no longer be chosen
  // while this one runs.
  model_->Clear();
  stop_->setEnabled(true);
  status_->setText(tr("Searching every table for \"%1\"\u2026").arg(needle));
}

void SearchPane::ShowResult(const SearchResult& result, const std::string& needle, const QString& outcome) {
  model_->SetHits(result.hits, needle);
  stop_->setEnabled(false);
  status_->setText(outcome);
  // Selecting the first hit makes it current, so Enter in the results opens it without a click
  // first.
  if (model_->rowCount() > 0) results_->selectRow(0);
}

void SearchPane::ShowNote(const QString& text) { status_->setText(text); }
