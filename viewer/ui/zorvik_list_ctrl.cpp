#include "viewer/ui/zorvik_list_ctrl.h"

#include <QHelpEvent>
#include <QHeaderView>
#include <QTextDocument>
#include <QToolTip>

CZorvikListCtrl::CZorvikListCtrl(QWidget* parent) : QTableView(parent) {
  setShowGrid(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setContextMenuPolicy(Qt::NoContextMenu);

  // Rows all have one height, so a million of them cost the header nothing per row
  // beyond its count.
  QHeaderView* rows = verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(fontMetrics().height() + 6);

  QHeaderView* headings = horizontalHeader();
  headings->setSectionResizeMode(QHeaderView::Interactive);
  headings->setStretchLastSection(false);
  headings->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  headings->setHighlightSections(false);
  headings->setSectionsClickable(false);
}

void CZorvikListCtrl::SetHeadingFont(const QFont& font) { horizontalHeader()->setFont(font); }

void CZorvikListCtrl::setModel(QAbstractItemModel* model) {
  QTableView::setModel(model);
  if (model == nullptr) return;
  connect(model, &QAbstractItemModel::columnsInserted, this,
          [this](const QModelIndex&, int first, int last) { SizeColumns(first, last); });
  SizeColumns(0, model->columnCount() - 1);
}

void CZorvikListCtrl::SizeColumns(int first, int last) {
  const int filler = model()->columnCount() - 1;
  for (int column = first; column <= last; ++column)
    setColumnWidth(column, column == filler ? kFillerColumnWidth : kTableColumnWidth);
}

bool CZorvikListCtrl::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip || model() == nullptr) return QTableView::viewportEvent(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const QModelIndex index = indexAt(help->pos());
  const QString shown = index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
  // Cell padding on both sides, as the delegate draws it.
  const int room = visualRect(index).width() - 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
  const QString tip = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
  if (shown.isEmpty() || tip.isEmpty() || fontMetrics().horizontalAdvance(shown) <= room) {
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  // The text is the file's: escaped, so that no markup in it is ever interpreted.
  QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal), viewport(),
                     visualRect(index));
  return true;
}
