// The tree of database objects: the open file as the root, four group items, one
// child per object found.
//
// Items are handed out as `TreeItem` numbers that are never reused, so a number
// kept across "delete all items" (the last loaded item, say) finds nothing rather
// than a stranger. Every item has a check box: toggling one sets its descendants,
// and a parent shows whether all, some or none of its children are checked. The
// viewer never reads the check states.
//
// Only a left click on an item's label asks for a load (`LabelClicked`); clicks on
// the check box, the picture, the expand button, the indentation or the space right
// of the text only select the item, and keyboard moves never load.
#pragma once

#include <QIcon>
#include <QTreeWidget>
#include <functional>
#include <unordered_map>

#include "viewer/session_state.h"
#include "viewer/host.h"
#include "platform/cstring.h"

class ObjectsTree : public QTreeWidget {
  Q_OBJECT

 public:
  explicit ObjectsTree(QWidget* parent = nullptr);

  // Asked on a click on a label; returns false when the load was refused.
  void SetLoadRequestHandler(std::function<bool(TreeItem)> handler);

  void DeleteAllItems();
  // `parent` kNoTreeItem is the top level. Returns kNoTreeItem for a parent that no
  // longer exists.
  TreeItem InsertItem(const CString& text, TreeItem parent, InsertPosition where);
  void SetItemData(TreeItem item, int32_t data);
  int32_t ItemData(TreeItem item) const;
  CString ItemText(TreeItem item) const;  // as inserted, line breaks and all
  TreeItem Selected() const;
  TreeItem Parent(TreeItem item) const;
  void Expand(TreeItem item);
  // Makes `item` the current, selected item again; an item that does not exist
  // (kNoTreeItem among them) leaves none selected.
  void Reselect(TreeItem item);

  QTreeWidgetItem* Find(TreeItem item) const;
  TreeItem IdOf(const QTreeWidgetItem* item) const;
  // Where on its row the label of `item` is drawn, in viewport coordinates.
  QRect LabelRect(QTreeWidgetItem* item) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

 private:
  std::function<bool(TreeItem)> load_request_;
  std::unordered_map<TreeItem, QTreeWidgetItem*> items_;
  TreeItem next_id_ = 1;
  QIcon item_icon_;
};
