// The about box: its links open through the opener, Enter and Escape and the close
// request leave it open, OK closes it, and it drags from outside its controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

#include "viewer/ui/about_dialog.h"
#include "viewer/web_addresses.h"

namespace {

struct LinkCase {
  const char* name;
  std::function<QPushButton*(const CZorvikAboutDlg&)> link;
  const char* tooltip;
  const char* text;
  const char* url;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class AboutLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(AboutLinks, OpensItsAddressThroughTheOpener) {
  const LinkCase& c = GetParam();
  CZorvikAboutDlg about;
  std::vector<QUrl> opened;
  about.SetLinkOpener([&](const QUrl& url) { opened.push_back(url); });
  about.show();

  QPushButton* link = c.link(about);
  EXPECT_EQ(link->toolTip(), QString::fromLatin1(c.tooltip));
  EXPECT_EQ(link->text(), QString::fromLatin1(c.text));
  EXPECT_EQ(link->focusPolicy(), Qt::NoFocus);
  QTest::mouseClick(link, Qt::LeftButton);

  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl(QString::fromLatin1(c.url)));
  // Only addresses of our own example domain are ever opened.
  const QString where = opened[0].scheme() == QStringLiteral("mailto") ? opened[0].path().section('@', 1)
                                                                       : opened[0].host();
  EXPECT_TRUE(where == QStringLiteral("example.com") || where.endsWith(QStringLiteral(".example.com")))
      << where.toStdString();
  EXPECT_TRUE(about.isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Links, AboutLinks,
    ::testing::Values(
        LinkCase{"MakersPage", [](const CZorvikAboutDlg& d) { return d.webLink(); }, "Company website",
                 "www.example.com", "https://www.example.com/"},
        LinkCase{"Support", [](const CZorvikAboutDlg& d) { return d.supportLink(); },
                 "Support email address", "support@example.com", "mailto:support@example.com"},
        LinkCase{"Sales", [](const CZorvikAboutDlg& d) { return d.salesLink(); }, "Sales email address",
                 "sales@example.com", "mailto:sales@example.com"}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// Run modally: Enter, Escape and a close request arrive first and change nothing;
// only then is OK clicked.
TEST(AboutBox, OnlyOkClosesIt) {
  CZorvikAboutDlg about;
  about.SetLinkOpener([](const QUrl&) { ADD_FAILURE() << "no link was clicked"; });
  std::vector<bool> visible_after;
  QTimer::singleShot(0, &about, [&] {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      QWidget* target = QApplication::focusWidget();
      QTest::keyClick(target != nullptr ? target : &about, key);
      QTest::keyClick(&about, key);
      QCoreApplication::processEvents();
      visible_after.push_back(about.isVisible());
    }
    about.close();
    QCoreApplication::processEvents();
    visible_after.push_back(about.isVisible());
    QTest::mouseClick(about.okButton(), Qt::LeftButton);
  });
  QTimer::singleShot(5000, &about, [&] { about.done(-1); });  // never hang

  EXPECT_EQ(about.exec(), QDialog::Accepted);
  EXPECT_EQ(visible_after, (std::vector<bool>{true, true, true, true}));
}

TEST(AboutBox, DragsFromAPointOutsideItsControls) {
  CZorvikAboutDlg about;
  about.move(100, 100);
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  const QPoint start = about.pos();

  // The product name is a label: presses on it reach the box.
  QLabel* label = about.titleLabel();
  const QPoint grip = label->rect().center();
  QTest::mousePress(label, Qt::LeftButton, {}, grip);
  QTest::mouseMove(label, grip + QPoint(40, 25));
  QTest::mouseRelease(label, Qt::LeftButton, {}, grip + QPoint(40, 25));
  EXPECT_EQ(about.pos(), start + QPoint(40, 25));

  // A press on a control does not drag.
  const QPoint moved = about.pos();
  QPushButton* ok = about.okButton();
  QObject::disconnect(ok, nullptr, &about, nullptr);
  QTest::mousePress(ok, Qt::LeftButton, {}, ok->rect().center());
  QTest::mouseMove(ok, ok->rect().center() + QPoint(30, 30));
  QTest::mouseRelease(ok, Qt::LeftButton, {}, ok->rect().center() + QPoint(30, 30));
  EXPECT_EQ(about.pos(), moved);
}

}  // namespace
