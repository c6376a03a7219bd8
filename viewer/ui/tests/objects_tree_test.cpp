// The objects tree on its own: which clicks ask for a load, what keys do, the check
// boxes, and how stored texts are shown.
#include <gtest/gtest.h>

#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <vector>

#include "viewer/ui/display_text.h"
#include "viewer/ui/objects_tree.h"

namespace {

// A root, its four groups, two tables and an index, all expanded, on screen.
struct TreeOnScreen {
  ObjectsTree tree;
  std::vector<TreeItem> load_requests;
  TreeItem root, tables, indexes, views, triggers, table1, table2, index1;

  TreeOnScreen() {
    tree.SetLoadRequestHandler([this](TreeItem item) {
      load_requests.push_back(item);
      return true;
    });
    root = tree.InsertItem(u"/data/shop.db", kNoTreeItem, InsertPosition::Last);
    tables = tree.InsertItem(u"TABLES  ", root, InsertPosition::Last);
    indexes = tree.InsertItem(u"INDEXES  ", root, InsertPosition::Last);
    views = tree.InsertItem(u"VIEWS  ", root, InsertPosition::Last);
    triggers = tree.InsertItem(u"TRIGGERS  ", root, InsertPosition::Last);
    table1 = tree.InsertItem(u" customer ", tables, InsertPosition::Last);
    table2 = tree.InsertItem(u" invoice ", tables, InsertPosition::Last);
    index1 = tree.InsertItem(u" customer_city ", indexes, InsertPosition::Last);
    tree.Expand(root);
    tree.Expand(tables);
    tree.Expand(indexes);
    tree.resize(400, 300);
    tree.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&tree));
  }

  QTreeWidgetItem* item(TreeItem id) { return tree.Find(id); }

  // The rectangle the style gives a part of the item's row.
  QRect Part(TreeItem id, QStyle::SubElement element) {
    QTreeWidgetItem* found = item(id);
    QStyleOptionViewItem option;
    option.initFrom(tree.viewport());
    option.rect = tree.visualItemRect(found);
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasCheckIndicator;
    option.text = found->text(0);
    if (!found->icon(0).isNull()) {
      option.features |= QStyleOptionViewItem::HasDecoration;
      option.icon = found->icon(0);
      option.decorationSize = tree.iconSize();
    }
    return tree.style()->subElementRect(element, &option, &tree);
  }
  QPoint ExpandButton(TreeItem id) {
    const QRect row = tree.visualItemRect(item(id));
    return {row.left() - tree.indentation() / 2, row.center().y()};
  }
  void Click(const QPoint& point) { QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, point); }
};

enum class Spot { Label, CheckBox, ExpandButton, RightOfText };

struct ClickCase {
  const char* name;
  Spot spot;
  bool loads;
  bool toggles_check;
  bool toggles_expansion;
};
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class TreeClickTest : public ::testing::TestWithParam<ClickCase> {};

// Clicks on "TABLES  ", which has children (so it has a button) and a label.
TEST_P(TreeClickTest, OnlyTheLabelAsksForALoad) {
  const ClickCase& c = GetParam();
  TreeOnScreen t;
  QTreeWidgetItem* tables = t.item(t.tables);
  const Qt::CheckState check_before = tables->checkState(0);
  const bool expanded_before = tables->isExpanded();

  QPoint point;
  switch (c.spot) {
    case Spot::Label: point = t.tree.LabelRect(tables).center(); break;
    case Spot::CheckBox: point = t.Part(t.tables, QStyle::SE_ItemViewItemCheckIndicator).center(); break;
    case Spot::ExpandButton: point = t.ExpandButton(t.tables); break;
    case Spot::RightOfText: point = {t.tree.LabelRect(tables).right() + 40, tables->treeWidget()->visualItemRect(tables).center().y()}; break;
  }
  ASSERT_TRUE(t.tree.viewport()->rect().contains(point));
  t.Click(point);

  EXPECT_EQ(t.load_requests, c.loads ? std::vector<TreeItem>{t.tables} : std::vector<TreeItem>{});
  EXPECT_EQ(tables->checkState(0) != check_before, c.toggles_check);
  EXPECT_EQ(tables->isExpanded() != expanded_before, c.toggles_expansion);
  // Wherever the click lands on the row, the item becomes the selected one.
  EXPECT_EQ(t.tree.Selected(), t.tables);
}

INSTANTIATE_TEST_SUITE_P(Spots, TreeClickTest,
                         ::testing::Values(ClickCase{"label", Spot::Label, true, false, false},
                                           ClickCase{"check_box", Spot::CheckBox, false, true, false},
                                           ClickCase{"expand_button", Spot::ExpandButton, false, false, true},
                                           ClickCase{"right_of_text", Spot::RightOfText, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Walking the tree with the keyboard: a move onto an object is a pick (the window
// loads it), the root and the groups are passed over, Enter asks for a load of the
// current item as a click on its label does, and Space only toggles its box.
TEST(ObjectsTree, KeyboardPicksObjectsAndEnterLoadsTheCurrentItem) {
  TreeOnScreen t;
  std::vector<TreeItem> picks;
  t.tree.SetKeyboardPickHandler([&picks](TreeItem item) { picks.push_back(item); });
  t.tree.setFocus();
  t.tree.Reselect(t.root);
  struct Step {
    Qt::Key key;
    TreeItem current;
    std::vector<TreeItem> picks;
    std::vector<TreeItem> loads;
  };
  const std::vector<Step> steps = {
      {Qt::Key_Down, t.tables, {}, {}},
      {Qt::Key_Down, t.table1, {t.table1}, {}},
      {Qt::Key_Return, t.table1, {t.table1}, {t.table1}},
      {Qt::Key_Space, t.table1, {t.table1}, {t.table1}},
      {Qt::Key_Down, t.table2, {t.table1, t.table2}, {t.table1}},
      {Qt::Key_Down, t.indexes, {t.table1, t.table2}, {t.table1}},
      {Qt::Key_Down, t.index1, {t.table1, t.table2, t.index1}, {t.table1}},
      {Qt::Key_Up, t.indexes, {t.table1, t.table2, t.index1}, {t.table1}},
      {Qt::Key_Enter, t.indexes, {t.table1, t.table2, t.index1}, {t.table1, t.indexes}},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    QTest::keyClick(t.tree.viewport(), steps[i].key);
    EXPECT_EQ(t.tree.Selected(), steps[i].current) << "step " << i;
    EXPECT_EQ(picks, steps[i].picks) << "step " << i;
    EXPECT_EQ(t.load_requests, steps[i].loads) << "step " << i;
  }
  // Space toggled the check box of the item it was on.
  EXPECT_EQ(t.item(t.table1)->checkState(0), Qt::Checked);
}

TEST(ObjectsTree, CheckingAnItemSetsItsDescendantsAndParentsShowAllSomeOrNone) {
  TreeOnScreen t;
  t.item(t.tables)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(t.item(t.table1)->checkState(0), Qt::Checked);
  EXPECT_EQ(t.item(t.table2)->checkState(0), Qt::Checked);
  EXPECT_EQ(t.item(t.root)->checkState(0), Qt::PartiallyChecked);

  t.item(t.table2)->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(t.item(t.tables)->checkState(0), Qt::PartiallyChecked);

  t.item(t.root)->setCheckState(0, Qt::Checked);
  for (TreeItem id : {t.tables, t.indexes, t.views, t.triggers, t.table1, t.table2, t.index1})
    EXPECT_EQ(t.item(id)->checkState(0), Qt::Checked) << id;
  t.item(t.root)->setCheckState(0, Qt::Unchecked);
  for (TreeItem id : {t.tables, t.table1, t.index1}) EXPECT_EQ(t.item(id)->checkState(0), Qt::Unchecked) << id;
}

TEST(ObjectsTree, ItemsAreNumberedOnceAndForgottenWithTheTree) {
  ObjectsTree tree;
  const TreeItem root = tree.InsertItem(u"a.db", kNoTreeItem, InsertPosition::Last);
  const TreeItem first = tree.InsertItem(u"one", root, InsertPosition::Last);
  const TreeItem front = tree.InsertItem(u"zero", root, InsertPosition::First);
  tree.SetItemData(front, -3);
  EXPECT_EQ(tree.Find(root)->child(0)->text(0), "zero");
  EXPECT_EQ(tree.ItemData(front), -3);
  EXPECT_EQ(tree.Parent(first), root);
  EXPECT_EQ(tree.Parent(root), kNoTreeItem);

  tree.DeleteAllItems();
  const TreeItem again = tree.InsertItem(u"b.db", kNoTreeItem, InsertPosition::Last);
  // Numbers kept across the deletion find nothing, not the new items.
  for (TreeItem old : {root, first, front}) {
    EXPECT_NE(old, again);
    EXPECT_EQ(tree.Find(old), nullptr);
    EXPECT_EQ(tree.ItemText(old), CString());
  }
  EXPECT_EQ(tree.InsertItem(u"orphan", first, InsertPosition::Last), kNoTreeItem);
}

// Stored statements and names may hold line breaks, tabs and markup: the tree shows
// them on one line and as plain text, and hands back the text as inserted.
TEST(ObjectsTree, StoredTextsShowOnOneLineAsPlainText) {
  struct Case {
    std::u16string stored;
    QString shown;
  };
  const Case cases[] = {
      {u"CREATE VIEW v AS\r\n\tSELECT 1", "CREATE VIEW v AS   SELECT 1"},
      {u"a\u2028b\u2029c\u0085d\ve\ff", "a b c d e f"},
      {u"<b>bold</b> <img src=\"x\">", "<b>bold</b> <img src=\"x\">"},
      {u"  two blanks  ", "  two blanks  "},
  };
  ObjectsTree tree;
  for (const Case& c : cases) {
    const TreeItem item = tree.InsertItem(c.stored, kNoTreeItem, InsertPosition::Last);
    EXPECT_EQ(tree.Find(item)->text(0), c.shown);
    EXPECT_EQ(tree.ItemText(item), c.stored);
  }
}

}  // namespace
