/*
 * Wraps a tree widget so that callers work with numeric TreeItem ids instead of widget pointers.
 * Each inserted item gets the next id from next_id_, recorded both in items_ (id to item, used by
 * Find) and in the item's own id role (item to id, used by IdOf). A left click on an item's label,
 * or Enter, passes the current item's id to the load-request handler. Arrow-key moves onto an item
 * two or more levels deep go to the keyboard-pick handler. Branch lines and plus/minus boxes are
 * drawn here rather than by the style.
 */
#include "viewer/ui/objects_tree.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidgetItemIterator>

#include "viewer/ui/display_text.h"
#include "viewer/ui/pictures.h"

namespace {

// Per-item values beside the shown text.
constexpr int kDataRole = Qt::UserRole;          // the item data (int32)
// Stored as qulonglong and read back with toULongLong in IdOf, so the full TreeItem range survives
// the round trip through QVariant.
constexpr int kIdRole = Qt::UserRole + 1;        // the TreeItem number
// The shown text is passed through OneLine, so ItemText reads this role to return the text exactly
// as it was inserted.
constexpr int kStoredTextRole = Qt::UserRole + 2;  // the text as inserted

// Auto-tristate makes a parent's check box follow its children's check states, and user-checkable
// lets the user toggle any item; CheckedItems and CheckedTableCount read the result.
constexpr Qt::ItemFlags kItemFlags = Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                                     Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate;

// Items are inserted with text only, so each shows the strip's first picture.
QIcon ItemIcon() {
  // A null picture gives a null icon, and InsertItem then sets no icon at all.
  const QPixmap picture = pictures::TreePicture(0);
  return picture.isNull() ? QIcon() : QIcon(picture);
}

}  // namespace

ObjectsTree::ObjectsTree(QWidget* parent) : QTreeWidget(parent), item_icon_(ItemIcon()) {
  setColumnCount(1);
  header()->hide();
  setRootIsDecorated(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setContextMenuPolicy(Qt::NoContextMenu);
  setFocusPolicy(Qt::StrongFocus);
  setUniformRowHeights(true);
  setIconSize(QSize(16, 16));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // With no stretch, the single column is as wide as its widest label, so long names bring up the
  // horizontal scroll bar instead of being cut off.
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  header()->setStretchLastSection(false);
  // The selection stays visible when the tree does not have the focus.
  QPalette colours = palette();
  colours.setColor(QPalette::Inactive, QPalette::Highlight,
                   colours.color(QPalette::Active, QPalette::Highlight));
  colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   colours.color(QPalette::Active, QPalette::HighlightedText));
  setPalette(colours);
}

void ObjectsTree::SetLoadRequestHandler(std::function<bool(TreeItem)> handler) {
  load_request_ = std::move(handler);
}

void ObjectsTree::SetKeyboardPickHandler(std::function<void(TreeItem)> handler) {
  keyboard_pick_ = std::move(handler);
}

// items_ must be emptied with the widget, or Find would return pointers to deleted items; next_id_
// is not reset here, so ids from before the clear find nothing afterwards.
void ObjectsTree::DeleteAllItems() {
  clear();
  items_.clear();
}

TreeItem ObjectsTree::InsertItem(const CString& text, TreeItem parent, InsertPosition where) {
  QTreeWidgetItem* parent_item = nullptr;
  // An unknown parent inserts nothing and yields kNoTreeItem; kNoTreeItem as the parent means a
  // top-level item.
  if (parent != kNoTreeItem) {
    parent_item = Find(parent);
    if (parent_item == nullptr) return kNoTreeItem;
  }
  auto* item = new QTreeWidgetItem();
  item->setFlags(kItemFlags);
  item->setText(0, OneLine(text));
  item->setData(0, kStoredTextRole, ToQString(text));
  item->setData(0, kDataRole, 0);
  item->setCheckState(0, Qt::Unchecked);
  if (!item_icon_.isNull()) item->setIcon(0, item_icon_);
  const TreeItem id = next_id_++;
  item->setData(0, kIdRole, QVariant::fromValue<qulonglong>(id));
  if (parent_item != nullptr) {
    if (where == InsertPosition::First) parent_item->insertChild(0, item);
    else parent_item->addChild(item);
  } else {
    if (where == InsertPosition::First) insertTopLevelItem(0, item);
    else addTopLevelItem(item);
  }
  items_.emplace(id, item);
  return id;
}

void ObjectsTree::SetItemData(TreeItem item, int32_t data) {
  if (QTreeWidgetItem* found = Find(item)) found->setData(0, kDataRole, data);
}

// An unknown id gives 0, the same value a freshly inserted item holds.
int32_t ObjectsTree::ItemData(TreeItem item) const {
  const QTreeWidgetItem* found = Find(item);
  return found != nullptr ? found->data(0, kDataRole).toInt() : 0;
}

CString ObjectsTree::ItemText(TreeItem item) const {
  const QTreeWidgetItem* found = Find(item);
  return found != nullptr ? ToCString(found->data(0, kStoredTextRole).toString()) : CString();
}

// With no current item, IdOf gives kNoTreeItem.
TreeItem ObjectsTree::Selected() const { return IdOf(currentItem()); }

TreeItem ObjectsTree::Parent(TreeItem item) const {
  const QTreeWidgetItem* found = Find(item);
  return found != nullptr ? IdOf(found->parent()) : kNoTreeItem;
}

void ObjectsTree::Expand(TreeItem item) {
  if (QTreeWidgetItem* found = Find(item)) found->setExpanded(true);
}

void ObjectsTree::Reselect(TreeItem item) {
  QTreeWidgetItem* found = Find(item);
  if (found == nullptr) {
    // Nothing was loaded yet (or its tree is gone): no item stays selected.
    setCurrentItem(nullptr);
    clearSelection();
    return;
  }
  setCurrentItem(found);
  found->setSelected(true);
}

std::vector<TreeItem> ObjectsTree::CheckedItems() const {
  std::vector<TreeItem> checked;
  // The Checked flag matches only fully checked items, so partially checked parents are left out.
  for (QTreeWidgetItemIterator it(const_cast<ObjectsTree*>(this), QTreeWidgetItemIterator::Checked); *it; ++it)
    checked.push_back(IdOf(*it));
  return checked;
}

int ObjectsTree::CheckedTableCount() const {
  int count = 0;
  for (QTreeWidgetItemIterator it(const_cast<ObjectsTree*>(this), QTreeWidgetItemIterator::Checked); *it; ++it) {
    const QTreeWidgetItem* parent = (*it)->parent();
    // Only checked items whose parent carries kTablesItemData are counted, so a checked tables
    // group adds nothing itself, only its checked children do.
    if (parent != nullptr && parent->data(0, kDataRole).toInt() == kTablesItemData) ++count;
  }
  return count;
}

QTreeWidgetItem* ObjectsTree::Find(TreeItem item) const {
  const auto it = items_.find(item);
  return it != items_.end() ? it->second : nullptr;
}

TreeItem ObjectsTree::IdOf(const QTreeWidgetItem* item) const {
  return item != nullptr ? item->data(0, kIdRole).toULongLong() : kNoTreeItem;
}

// Builds the same style option the delegate would use for this item, so the style places the text
// exactly where it is painted.
QRect ObjectsTree::LabelRect(QTreeWidgetItem* item) const {
  const QModelIndex index = indexFromItem(item);
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  option.index = index;
  option.text = item->text(0);
  option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasCheckIndicator;
  option.checkState = item->checkState(0);
  if (!item->icon(0).isNull()) {
    option.features |= QStyleOptionViewItem::HasDecoration;
    option.icon = item->icon(0);
    option.decorationSize = iconSize();
  }
  // The style gives the text all the room right of the check box and picture; the
  // label is only as wide as the text and its margins.
  const QRect room = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  // For example, text 60 px wide with a focus margin of 2 gives 60 + 2 × 3 = 66 px, cut down to
  // the style's room when that is narrower.
  const int width = option.fontMetrics.horizontalAdvance(option.text) + 2 * margin;
  QRect label = room;
  label.setWidth(std::min(room.width(), width));
  return label;
}

void ObjectsTree::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QTreeWidget::mousePressEvent(event);
    return;
  }
  // Taken before the base class runs, while the item under the point is still the one the user
  // aimed at.
  const QPoint point = event->position().toPoint();
  QTreeWidgetItem* hit = itemAt(point);
  // Where the point lies is decided before the control reacts: an expand or a
  // toggle must not turn a click on the button into one on the label.
  const bool on_label = hit != nullptr && LabelRect(hit).contains(point);
  QTreeWidget::mousePressEvent(event);
  if (hit == nullptr) return;
  // Even a click on the expand button or the check box makes the item current; only a label click
  // asks for a load.
  setCurrentItem(hit);
  hit->setSelected(true);
  // The handler's bool result is not used here.
  if (on_label && load_request_) load_request_(IdOf(hit));
}

void ObjectsTree::keyPressEvent(QKeyEvent* event) {
  const QTreeWidgetItem* before = currentItem();
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  QTreeWidget::keyPressEvent(event);
  QTreeWidgetItem* now = currentItem();
  if (now == nullptr) return;
  // Enter asks for a load even when the current item did not change, so the same object can be
  // loaded again.
  if (enter) {
    event->accept();
    if (load_request_) load_request_(IdOf(now));
    return;
  }
  // The root and the groups hold no rows: passing over them keeps what is shown.
  const bool object = now->parent() != nullptr && now->parent()->parent() != nullptr;
  // Only a real move reports a pick; keys that leave the current item where it is report nothing.
  if (now != before && object && keyboard_pick_) keyboard_pick_(IdOf(now));
}

// Dotted lines between items and boxed plus/minus buttons, drawn in the branch area
// left of each row: one cell per level, the row's own cell rightmost.
void ObjectsTree::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
  const QTreeWidgetItem* item = itemFromIndex(index);
  if (item == nullptr) return;
  // One cell per tree level, each as wide as the indentation.
  const int cell = indentation();
  const auto has_next_sibling = [this](const QTreeWidgetItem* node) {
    const QTreeWidgetItem* parent = node->parent();
    return parent != nullptr ? parent->indexOfChild(const_cast<QTreeWidgetItem*>(node)) < parent->childCount() - 1
                             : indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(node)) < topLevelItemCount() - 1;
  };
  const auto has_previous_sibling = [this](const QTreeWidgetItem* node) {
    const QTreeWidgetItem* parent = node->parent();
    return parent != nullptr ? parent->indexOfChild(const_cast<QTreeWidgetItem*>(node)) > 0
                             : indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(node)) > 0;
  };

  painter->save();
  const QColor line_colour = palette().color(QPalette::Mid);
  painter->setPen(QPen(line_colour, 1, Qt::DotLine));
  const int mid_y = rect.top() + rect.height() / 2;

  // The row's own cell.
  QRect own(rect.right() + 1 - cell, rect.top(), cell, rect.height());
  const int mid_x = own.left() + cell / 2;
  painter->drawLine(mid_x, mid_y, own.right(), mid_y);
  // The upper half of the vertical line joins the item to whatever lies above it, so the very
  // first top-level item starts its line at its centre.
  if (item->parent() != nullptr || has_previous_sibling(item)) painter->drawLine(mid_x, own.top(), mid_x, mid_y);
  if (has_next_sibling(item)) painter->drawLine(mid_x, mid_y, mid_x, own.bottom());

  // Ancestors' cells: a through line where the ancestor has a sibling below.
  int x = own.left() - cell;
  // Walks up one ancestor per cell, going left, and stops once a cell would fall left of the
  // branch area.
  for (const QTreeWidgetItem* up = item->parent(); up != nullptr && x + cell > rect.left(); up = up->parent()) {
    if (has_next_sibling(up)) painter->drawLine(x + cell / 2, rect.top(), x + cell / 2, rect.bottom());
    x -= cell;
  }

  if (item->childCount() > 0) {
    // An 8 by 8 box centred on the branch point; it always gets the minus stroke, and the vertical
    // stroke is added while collapsed to make a plus.
    const QRect box(mid_x - 4, mid_y - 4, 8, 8);
    painter->setPen(QPen(palette().color(QPalette::Text), 1));
    painter->fillRect(box, palette().color(QPalette::Base));
    painter->drawRect(box);
    painter->drawLine(box.left() + 2, mid_y, box.right() - 2, mid_y);
    if (!item->isExpanded()) painter->drawLine(mid_x, box.top() + 2, mid_x, box.bottom() - 2);
  }
  painter->restore();
}
