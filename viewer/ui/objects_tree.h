// The tree of database objects: the open file as the root, four group items, one
// child per object found.
//
// Items are handed out as `TreeItem` numbers that are never reused, so a number
// kept across "delete all items" (the last loaded item, say) finds nothing rather
// than a stranger. Every item has a check box: toggling one sets its descendants,
// and a parent shows whether all, some or none of its children are checked. The
// viewer never reads the check states.
//
// A left click on an item's label and Enter ask for a load of the item; clicks on
// the check box, the picture, the expand button, the indentation or the space right
// of the text only select the item. A keyboard move onto an object (an item below
// a group) is reported as a pick, which the window loads once it is idle, so that
// walking the tree with the arrows shows each table as a click would without a
// "wait" box at every step.
#pragma once

#include <QIcon>
#include <QTreeWidget>
#include <functional>
#include <unordered_map>
#include <vector>

#include "viewer/session_state.h"
#include "viewer/host.h"
#include "platform/cstring.h"

class ObjectsTree : public QTreeWidget {
  Q_OBJECT

 public:
  explicit ObjectsTree(QWidget* parent = nullptr);

  // Asked on a click on a label; returns false when the load was refused.
  void SetLoadRequestHandler(std::function<bool(TreeItem)> handler);
  // Told of an object the keyboard made the current item.
  void SetKeyboardPickHandler(std::function<void(TreeItem)> handler);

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
  // The items whose box is checked, in tree order.
  std::vector<TreeItem> CheckedItems() const;
  // How many table items (children of "TABLES  ") are checked.
  int CheckedTableCount() const;

  QTreeWidgetItem* Find(TreeItem item) const;
  TreeItem IdOf(const QTreeWidgetItem* item) const;
  // Where on its row the label of `item` is drawn, in viewport coordinates.
  QRect LabelRect(QTreeWidgetItem* item) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

 private:
  std::function<bool(TreeItem)> load_request_;
  std::function<void(TreeItem)> keyboard_pick_;
  std::unordered_map<TreeItem, QTreeWidgetItem*> items_;
  TreeItem next_id_ = 1;
  QIcon item_icon_;
};
