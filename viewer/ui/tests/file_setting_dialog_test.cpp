// The "Select Database file" dialog: browsing, what the probe leaves in it, OK,
// Cancel and the keys. The file chooser and the message boxes are replaced by
// recorders, except where the real message box itself is checked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "viewer/ui/dialog_units.h"
#include "viewer/ui/file_setting_dialog.h"

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

// The dialog's three message texts, compared word for word against what the presenter records, so
// any change of wording in the dialog must be made here too.
const QString kNotSupported = QStringLiteral("File Format not supported, please select file again");
const QString kNotDetected =
    QStringLiteral("Version cannot be detected.Please select the version to continue");
const QString kInvalidFile = QStringLiteral("Please select valid database file.");

// The dialog with a scripted file chooser and a message recorder.
struct Harness {
  // Declared before the dialog on purpose: members are built in declaration order and the dialog
  // is built from a reference to these settings, so swapping the two lines would hand it an object
  // not yet constructed.
  FileSettings settings;
  CZorvikFileSettingDlg dialog{settings};
  // What the scripted chooser returns on its next call; an empty string stands for a cancelled
  // chooser, as BrowseAndCancelChooser uses it.
  QString next_choice;
  int chooser_calls = 0;
  // Filled in step with messages: entry i of each belongs to the same presenter call, which lets a
  // test check the owner of every message.
  std::vector<QString> messages;
  std::vector<QWidget*> message_owners;

  Harness() {
    // The owner widget passed in is ignored; each click on the browse button that reaches the
    // chooser counts once and yields whatever next_choice held at that moment.
    dialog.SetFileChooser([this](QWidget*) {
      ++chooser_calls;
      return next_choice;
    });
    dialog.SetMessagePresenter([this](QWidget* owner, const QString& text) {
      messages.push_back(text);
      message_owners.push_back(owner);
    });
  }

  // Goes through a real click on the browse button, so the dialog's own click handling runs rather
  // than a direct call.
  void BrowseTo(const fs::path& file) {
    next_choice = QString::fromStdString(file.string());
    QTest::mouseClick(dialog.browseButton(), Qt::LeftButton);
  }
  void BrowseAndCancelChooser() {
    next_choice.clear();
    QTest::mouseClick(dialog.browseButton(), Qt::LeftButton);
  }

  // Version 2, Version 3, UTF-8, UTF-16.
  std::vector<bool> Buttons() const {
    return {dialog.version2Button()->isChecked(), dialog.version3Button()->isChecked(),
            dialog.utf8Button()->isChecked(), dialog.utf16Button()->isChecked()};
  }
};

fs::path MakeFormat3(const TempDir& dir, const std::string& pragmas) {
  const fs::path file = dir / "made.db";
  testing_support::Sqlite(file, pragmas + "CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'x');");
  return file;
}

// Every byte is 0x41; the name is fixed here too, so one folder holds one such file at a time.
fs::path MakeBytes(const TempDir& dir, size_t size) {
  const fs::path file = dir / "short.bin";
  testing_support::WriteBytes(file, std::vector<uint8_t>(size, 0x41));
  return file;
}

// path_shown governs both the path box and settings.DatabasePath, and an empty page_size_box means
// the box stays empty. In the cases below a format-3 file leaves format_version 2 and a format-2
// file leaves 1.
struct BrowseCase {
  const char* name;
  std::function<fs::path(const TempDir&)> make;
  bool path_shown;
  std::vector<bool> buttons;  // Version 2, Version 3, UTF-8, UTF-16
  const char* page_size_box;
  std::vector<QString> messages;
  // What the settings hold afterwards.
  int32_t format_version;
  int64_t page_size;
  bool text_utf8;
  bool text_utf16;
};
void PrintTo(const BrowseCase& c, std::ostream* os) { *os << c.name; }

class DialogBrowse : public ::testing::TestWithParam<BrowseCase> {};

// Beyond each case's own expectations, every case expects SignatureOffset to stay 0 and the dialog
// to stay enabled after the probe.
TEST_P(DialogBrowse, ShowsWhatTheProbeFound) {
  const BrowseCase& c = GetParam();
  TempDir dir;
  const fs::path file = c.make(dir);
  Harness h;

  h.BrowseTo(file);

  const QString path = QString::fromStdString(file.string());
  // In MissingName and Folder the chooser did return a path, yet both the box and DatabasePath
  // must stay empty.
  EXPECT_EQ(h.dialog.pathBox()->text(), c.path_shown ? path : QString());
  EXPECT_EQ(h.Buttons(), c.buttons);
  EXPECT_EQ(h.dialog.pageSizeBox()->text(), QString::fromLatin1(c.page_size_box));
  EXPECT_EQ(h.messages, c.messages);
  // With no messages recorded this loop checks nothing, which is the expectation for the readable
  // files.
  for (QWidget* owner : h.message_owners) EXPECT_EQ(owner, &h.dialog);
  EXPECT_EQ(h.settings.DatabasePath, c.path_shown ? path.toStdU16String() : std::u16string());
  EXPECT_EQ(h.settings.FormatVersion, c.format_version);
  EXPECT_EQ(h.settings.PageSize, c.page_size);
  EXPECT_EQ(h.settings.SignatureOffset, 0u);
  EXPECT_EQ(h.settings.TextIsUtf8, c.text_utf8);
  EXPECT_EQ(h.settings.TextIsUtf16, c.text_utf16);
  EXPECT_TRUE(h.dialog.isEnabled());
}

// A path the window was given (dropped, on the command line, a recent file) goes
// the way of a browsed one: the same boxes, buttons, messages and settings, and
// the chooser is never asked.
TEST_P(DialogBrowse, AGivenPathEndsAsBrowsingToIt) {
  // Each harness has its own dialog and settings, so the two routes can be compared field by field
  // afterwards.
  const BrowseCase& c = GetParam();
  TempDir dir;
  const fs::path file = c.make(dir);
  Harness browsed;
  Harness given;
  // An earlier file on show in both, which the given path must clear as browsing
  // does.
  TempDir earlier_dir;
  const fs::path earlier = MakeFormat3(earlier_dir, "PRAGMA page_size=2048;");
  for (Harness* h : {&browsed, &given}) {
    h->BrowseTo(earlier);
    ASSERT_TRUE(h->messages.empty());
  }

  browsed.BrowseTo(file);
  given.dialog.BrowseTo(QString::fromStdString(file.string()));

  // The single call is the earlier browse; the direct BrowseTo on the dialog must not go to the
  // chooser.
  EXPECT_EQ(given.chooser_calls, 1);
  EXPECT_EQ(given.dialog.pathBox()->text(), browsed.dialog.pathBox()->text());
  EXPECT_EQ(given.Buttons(), browsed.Buttons());
  EXPECT_EQ(given.dialog.pageSizeBox()->text(), browsed.dialog.pageSizeBox()->text());
  EXPECT_EQ(given.messages, browsed.messages);
  for (QWidget* owner : given.message_owners) EXPECT_EQ(owner, &given.dialog);
  EXPECT_EQ(given.settings.DatabasePath, browsed.settings.DatabasePath);
  EXPECT_EQ(given.settings.FormatVersion, browsed.settings.FormatVersion);
  EXPECT_EQ(given.settings.PageSize, browsed.settings.PageSize);
  EXPECT_EQ(given.settings.SignatureOffset, browsed.settings.SignatureOffset);
  EXPECT_EQ(given.settings.TextIsUtf8, browsed.settings.TextIsUtf8);
  EXPECT_EQ(given.settings.TextIsUtf16, browsed.settings.TextIsUtf16);
}

// TooShort shows that an unreadable file still puts its path in the box while unchecking all four
// buttons and leaving both messages, in order.
INSTANTIATE_TEST_SUITE_P(
    Files, DialogBrowse,
    ::testing::Values(
        BrowseCase{"Format3Utf8",
                   [](const TempDir& d) { return MakeFormat3(d, "PRAGMA page_size=4096;"); },
                   true, {false, true, true, false}, "4096", {}, 2, 4096, true, false},
        BrowseCase{"Format3Utf16",
                   [](const TempDir& d) {
                     return MakeFormat3(d, "PRAGMA encoding='UTF-16le'; PRAGMA page_size=1024;");
                   },
                   true, {false, true, false, true}, "1024", {}, 2, 1024, false, true},
        BrowseCase{"Format2",
                   [](const TempDir&) { return testing_support::DataFile("format2/basic.db"); },
                   true, {true, false, true, false}, "1024", {}, 1, 1024, true, false},
        BrowseCase{"MissingName", [](const TempDir& d) { return d / "no such file.db"; },
                   false, {false, false, false, false}, "", {kInvalidFile}, 0, 0, false, false},
        // The system's chooser hands back files only; a dropped path can be a
        // folder.
        BrowseCase{"Folder", [](const TempDir& d) { return d.path(); },
                   false, {false, false, false, false}, "", {kInvalidFile}, 0, 0, false, false},
        BrowseCase{"TooShort", [](const TempDir& d) { return MakeBytes(d, 511); },
                   true, {false, false, false, false}, "", {kNotSupported, kNotDetected}, 0, 0,
                   false, false}),
    [](const ::testing::TestParamInfo<BrowseCase>& info) { return std::string(info.param.name); });

// Before any probe Version 2 and UTF-8 are checked; after a failed probe or a cancelled chooser
// all four end unchecked instead.
TEST(FileSettingDialog, OpensWithVersion2AndUtf8CheckedAndBothBoxesEmpty) {
  Harness h;
  EXPECT_EQ(h.Buttons(), (std::vector<bool>{true, false, true, false}));
  EXPECT_TRUE(h.dialog.pathBox()->text().isEmpty());
  EXPECT_TRUE(h.dialog.pageSizeBox()->text().isEmpty());
  EXPECT_TRUE(h.dialog.pathBox()->isReadOnly());
  EXPECT_TRUE(h.dialog.pageSizeBox()->isReadOnly());
  EXPECT_EQ(h.dialog.windowTitle(), QStringLiteral("Select Database file"));
  EXPECT_TRUE(h.dialog.isModal());
}

// An empty path would end the open file's session for nothing: OK is disabled
// until a file is browsed to, and again when a browse clears the path.
TEST(FileSettingDialog, OkIsDisabledWhileThePathIsEmpty) {
  TempDir dir;
  Harness h;
  // A stale path, so that a click on the disabled OK can be shown to leave the settings untouched.
  h.settings.DatabasePath = u"/left/over/from/before.db";
  h.dialog.show();
  EXPECT_FALSE(h.dialog.okButton()->isEnabled());
  QTest::mouseClick(h.dialog.okButton(), Qt::LeftButton);
  EXPECT_TRUE(h.dialog.isVisible());
  EXPECT_EQ(h.settings.DatabasePath, u"/left/over/from/before.db");

  h.BrowseTo(MakeFormat3(dir, ""));
  EXPECT_TRUE(h.dialog.okButton()->isEnabled());
  h.BrowseAndCancelChooser();
  EXPECT_FALSE(h.dialog.okButton()->isEnabled());
  // A name that does not exist also leaves OK disabled; the count of 3 includes the cancelled
  // chooser.
  h.BrowseTo(dir / "missing.db");
  EXPECT_FALSE(h.dialog.okButton()->isEnabled());
  EXPECT_EQ(h.chooser_calls, 3);
}

TEST(FileSettingDialog, CancellingTheChooserAfterAProbeLeavesTheDialogEmpty) {
  TempDir dir;
  Harness h;
  // A UTF-16 file first, so the cancel has checked buttons to clear.
  h.BrowseTo(MakeFormat3(dir, "PRAGMA encoding='UTF-16le';"));
  ASSERT_EQ(h.Buttons(), (std::vector<bool>{false, true, false, true}));

  h.BrowseAndCancelChooser();

  EXPECT_EQ(h.Buttons(), (std::vector<bool>{false, false, false, false}));
  EXPECT_TRUE(h.dialog.pathBox()->text().isEmpty());
  EXPECT_TRUE(h.dialog.pageSizeBox()->text().isEmpty());
  EXPECT_EQ(h.settings.SignatureOffset, 0u);
  EXPECT_FALSE(h.settings.TextIsUtf8);
  EXPECT_FALSE(h.settings.TextIsUtf16);
  EXPECT_TRUE(h.messages.empty());
}

// From UTF-16 to a format-2 file: both the buttons and the two encoding flags must switch, not
// keep the earlier UTF-16 state.
TEST(FileSettingDialog, ASecondProbeReplacesTheFirstEncoding) {
  TempDir dir;
  Harness h;
  h.BrowseTo(MakeFormat3(dir, "PRAGMA encoding='UTF-16le';"));
  h.BrowseTo(testing_support::DataFile("format2/basic.db"));
  EXPECT_EQ(h.Buttons(), (std::vector<bool>{true, false, true, false}));
  EXPECT_TRUE(h.settings.TextIsUtf8);
  EXPECT_FALSE(h.settings.TextIsUtf16);
}

// Modal runs: the dialog is exec'd and a key is typed into whatever has the focus.
QDialog::DialogCode RunWithKey(Harness& h, Qt::Key key) {
  // The timer fires only once exec has started its event loop, so the key arrives while the dialog
  // runs modally; with no focus widget it goes to the dialog itself.
  QTimer::singleShot(0, [&h, key] {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target != nullptr ? target : &h.dialog, key);
    // Should the key have been lost, end the run so the test fails instead of hanging.
    QTimer::singleShot(2000, &h.dialog, [&h] { h.dialog.done(-1); });
  });
  // A run ended by the fallback returns -1, which the callers compare against directly.
  return static_cast<QDialog::DialogCode>(h.dialog.exec());
}

TEST(FileSettingDialog, EnterConfirmsWithThePathShown) {
  TempDir dir;
  Harness h;
  const fs::path file = MakeFormat3(dir, "");
  h.BrowseTo(file);
  EXPECT_EQ(RunWithKey(h, Qt::Key_Return), QDialog::Accepted);
  EXPECT_EQ(h.settings.DatabasePath, QString::fromStdString(file.string()).toStdU16String());
  // 2 is what a format-3 file leaves, as in the Format3 cases.
  EXPECT_EQ(h.settings.FormatVersion, 2);
}

TEST(FileSettingDialog, EnterWithNoPathLeavesTheDialogOpen) {
  Harness h;
  // The run ends only through the test's fallback, with its own code.
  EXPECT_EQ(RunWithKey(h, Qt::Key_Return), -1);
  EXPECT_TRUE(h.settings.DatabasePath.empty());
}

// The probe wrote the settings at browse time; Escape rejects the dialog yet leaves FormatVersion
// 1 and PageSize 1024 in place.
TEST(FileSettingDialog, EscapeCancelsAndTheLastProbeStaysInTheSettings) {
  TempDir dir;
  Harness h;
  h.BrowseTo(testing_support::DataFile("format2/basic.db"));
  EXPECT_EQ(RunWithKey(h, Qt::Key_Escape), QDialog::Rejected);
  EXPECT_EQ(h.settings.FormatVersion, 1);
  EXPECT_EQ(h.settings.PageSize, 1024);
}

TEST(FileSettingDialog, CancelButtonRejects) {
  Harness h;
  h.dialog.show();
  // The dialog was shown, not run with exec, so the outcome is read from result() after the click.
  QTest::mouseClick(h.dialog.cancelButton(), Qt::LeftButton);
  EXPECT_EQ(h.dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(h.dialog.isVisible());
}

TEST(FileSettingDialog, HasNoCloseBox) {
  Harness h;
  const Qt::WindowFlags flags = h.dialog.windowFlags();
  // A customized title bar: the title is kept while the close button and system menu are both
  // absent.
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
}

// Each pair is exclusive on its own, clicks reach nothing that is handed back.
TEST(FileSettingDialog, RadioPairsAreEachExclusiveAndNeverRead) {
  TempDir dir;
  Harness h;
  // A 511-byte file leaves all four buttons unchecked, so each click's effect on its own pair can
  // be seen.
  h.BrowseTo(MakeBytes(dir, 511));  // nothing detected, nothing checked
  ASSERT_EQ(h.Buttons(), (std::vector<bool>{false, false, false, false}));
  // A copy taken before the clicks, to compare against once they are done.
  const FileSettings before = h.settings;

  struct Click {
    QRadioButton* button;
    std::vector<bool> after;
  };
  // Traced: Version 3 checks alone; UTF-16 adds in the other pair; Version 2 swaps within its pair
  // and leaves UTF-16; UTF-8 swaps likewise; a second UTF-8 changes nothing; Version 3 swaps back.
  const std::vector<Click> clicks = {
      {h.dialog.version3Button(), {false, true, false, false}},
      {h.dialog.utf16Button(), {false, true, false, true}},
      {h.dialog.version2Button(), {true, false, false, true}},
      {h.dialog.utf8Button(), {true, false, true, false}},
      {h.dialog.utf8Button(), {true, false, true, false}},  // a checked button stays
      {h.dialog.version3Button(), {false, true, true, false}},
  };
  for (const Click& click : clicks) {
    QTest::mouseClick(click.button, Qt::LeftButton);
    EXPECT_EQ(h.Buttons(), click.after) << click.button->text().toStdString();
  }
  // DatabasePath is not compared; the four fields the probe sets must be as before the clicks.
  EXPECT_EQ(h.settings.FormatVersion, before.FormatVersion);
  EXPECT_EQ(h.settings.PageSize, before.PageSize);
  EXPECT_EQ(h.settings.TextIsUtf8, before.TextIsUtf8);
  EXPECT_EQ(h.settings.TextIsUtf16, before.TextIsUtf16);
}

// The texts the user sees, and the layout's overall size in dialog units.
TEST(FileSettingDialog, ControlTextsAndSize) {
  Harness h;
  QStringList groups;
  // The lists are compared in the order findChildren returns the widgets, so building them in
  // another order changes these expectations.
  for (auto* box : h.dialog.findChildren<QGroupBox*>()) groups << box->title();
  EXPECT_EQ(groups, (QStringList{"Select file path:", "File Information:", "File Version",
                                 "Data stored format:"}));
  QStringList buttons;
  // QAbstractButton takes in both the radio buttons and the push buttons, the browse button
  // included.
  for (auto* button : h.dialog.findChildren<QAbstractButton*>()) buttons << button->text();
  EXPECT_EQ(buttons, (QStringList{"...", "Version 2", "Version 3", "UTF-8", "UTF-16", "OK", "Cancel"}));
  QStringList labels;
  for (auto* label : h.dialog.findChildren<QLabel*>()) labels << label->text();
  // Group titles are not labels, so the page size caption is the only one.
  EXPECT_EQ(labels, (QStringList{"Page Size:"}));
  EXPECT_TRUE(h.dialog.okButton()->isDefault());

  // 354 by 198 dialog units, converted with the dialog's own font, must equal the dialog's size
  // exactly, and every direct child must lie inside it.
  const QSize size = DialogUnits(h.dialog.font()).ToPixels(354, 198);
  EXPECT_EQ(h.dialog.size(), size);
  for (auto* child : h.dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(child->geometry())) << child->metaObject()->className();
  }
}

// The real message box: caption, icon, OK, owner, plain text.
TEST(FileSettingDialog, MessagesAreInformationBoxesOwnedByTheDialog) {
  FileSettings settings;
  // No presenter is set, so the dialog's own message box is shown.
  CZorvikFileSettingDlg dialog(settings);
  TempDir dir;
  // The chooser names a file that was never created, so the browse produces the invalid-file
  // message.
  dialog.SetFileChooser([&](QWidget*) { return QString::fromStdString((dir / "gone.db").string()); });
  dialog.show();

  struct Seen {
    QString caption, text;
    QMessageBox::Icon icon;
    Qt::TextFormat format;
    QMessageBox::StandardButtons buttons;
    QWidget* owner;
  };
  std::vector<Seen> seen;
  // Browse and ShowMessage block in their modal boxes; this timer polls every 10 ms, records the
  // active box and clicks its OK, and a tick with no box open does nothing.
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    seen.push_back({box->windowTitle(), box->text(), box->icon(), box->textFormat(),
                    box->standardButtons(), box->parentWidget()});
    box->button(QMessageBox::Ok)->click();
  });
  answerer.start(10);

  dialog.Browse();
  // Markup that, shown as plain text, appears unchanged, which the format check below confirms.
  dialog.ShowMessage(u"<img src=\"http://example.com/x.png\">");
  answerer.stop();

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, kInvalidFile);
  EXPECT_EQ(seen[1].text, QStringLiteral("<img src=\"http://example.com/x.png\">"));
  for (const Seen& box : seen) {
    EXPECT_EQ(box.caption, QStringLiteral("Quorlex v18.0"));
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.format, Qt::PlainText);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(box.owner, &dialog);
  }
  EXPECT_TRUE(dialog.isVisible());  // the dialog stays open after its messages
}

}  // namespace
