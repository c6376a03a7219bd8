#include "viewer/ui/file_setting_dialog.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "viewer/host.h"
#include "viewer/ui/dialog_units.h"

namespace {

// Sets both buttons of an exclusive pair. An exclusive group never lets its last
// checked button go, so exclusivity is lifted for the moment of the change.
void SetPair(QRadioButton* first, bool first_checked, QRadioButton* second,
             bool second_checked) {
  QButtonGroup* group = first->group();
  group->setExclusive(false);
  first->setChecked(first_checked);
  second->setChecked(second_checked);
  group->setExclusive(true);
}

QString DefaultChooseFile(QWidget* parent) {
  // Open mode, no caption, folder, file name or filter: every file is listed.
  return QFileDialog::getOpenFileName(parent);
}

}  // namespace

CZorvikFileSettingDlg::CZorvikFileSettingDlg(FileSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      settings_(settings),
      chooser_(DefaultChooseFile),
      presenter_(ShowInformationBox) {
  setWindowTitle(QStringLiteral("Select Database file"));
  setModal(true);
  BuildControls();
  // The state every opening starts from: "Version 2" and "UTF-8", both boxes empty.
  SetVersionButtons(true, false);
  SetEncodingButtons(true, false);
}

CZorvikFileSettingDlg::~CZorvikFileSettingDlg() = default;

// Layout in dialog units:
//
//   control                 x    y    w    h
//   "Select file path:"     7    9  342   40   group
//   path box               16   24  297   15   read-only
//   "..."                 317   23   25   16
//   "File Information:"     7   55  342  118   group
//   "File Version"         13   69  328   36   group
//   "Version 2"            25   87   45   10
//   "Version 3"           172   87   45   10
//   "Data stored format:"  15  111  325   32   group
//   "UTF-8"                25  126   35   10
//   "UTF-16"              172  126   39   10
//   "Page Size:"           25  153   34    8   label
//   page-size box          67  150  105   14   read-only
//   "OK"                  118  178   55   16   default
//   "Cancel"              179  178   55   16
//
// Frames are created first so the controls inside them lie above them.
void CZorvikFileSettingDlg::BuildControls() {
  const DialogUnits du(font());
  setFixedSize(du.ToPixels(354, 198));

  auto group = [&](const char* text, int x, int y, int w, int h) {
    auto* box = new QGroupBox(QString::fromLatin1(text), this);
    box->setGeometry(du.ToPixels(x, y, w, h));
  };
  group("Select file path:", 7, 9, 342, 40);
  group("File Information:", 7, 55, 342, 118);
  group("File Version", 13, 69, 328, 36);
  group("Data stored format:", 15, 111, 325, 32);

  auto read_only_box = [&](int x, int y, int w, int h) {
    auto* box = new QLineEdit(this);
    box->setReadOnly(true);
    box->setGeometry(du.ToPixels(x, y, w, h));
    return box;
  };
  auto push_button = [&](const char* text, int x, int y, int w, int h) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    button->setGeometry(du.ToPixels(x, y, w, h));
    return button;
  };
  auto radio = [&](const char* text, int x, int y, int w, int h) {
    auto* button = new QRadioButton(QString::fromLatin1(text), this);
    button->setGeometry(du.ToPixels(x, y, w, h));
    return button;
  };
  auto pair = [&](QRadioButton* first, QRadioButton* second) {
    auto* buttons = new QButtonGroup(this);
    buttons->setExclusive(true);
    buttons->addButton(first);
    buttons->addButton(second);
  };

  path_box_ = read_only_box(16, 24, 297, 15);
  browse_button_ = push_button("...", 317, 23, 25, 16);
  version2_button_ = radio("Version 2", 25, 87, 45, 10);
  version3_button_ = radio("Version 3", 172, 87, 45, 10);
  pair(version2_button_, version3_button_);
  utf8_button_ = radio("UTF-8", 25, 126, 35, 10);
  utf16_button_ = radio("UTF-16", 172, 126, 39, 10);
  pair(utf8_button_, utf16_button_);
  auto* page_size_label = new QLabel(QStringLiteral("Page Size:"), this);
  // Fonts wider than the layout's own would clip the colon; the label may take the
  // room up to the box beside it.
  QRect label_rect = du.ToPixels(25, 153, 34, 8);
  label_rect.setWidth(std::clamp(page_size_label->sizeHint().width(), label_rect.width(),
                                 du.ToPixelsX(67 - 25 - 2)));
  page_size_label->setGeometry(label_rect);
  page_size_box_ = read_only_box(67, 150, 105, 14);
  ok_button_ = push_button("OK", 118, 178, 55, 16);
  cancel_button_ = push_button("Cancel", 179, 178, 55, 16);
  ok_button_->setDefault(true);
  // Browsing leaves the focus on "...": Enter right after it confirms the chosen
  // file rather than opening the chooser again.
  browse_button_->setAutoDefault(false);

  connect(browse_button_, &QPushButton::clicked, this, &CZorvikFileSettingDlg::Browse);
  connect(ok_button_, &QPushButton::clicked, this, &CZorvikFileSettingDlg::accept);
  connect(cancel_button_, &QPushButton::clicked, this, &CZorvikFileSettingDlg::reject);
  // An empty path would close the file that is open for nothing: OK waits for one.
  ok_button_->setEnabled(false);
  connect(path_box_, &QLineEdit::textChanged, this,
          [this](const QString& text) { ok_button_->setEnabled(!text.isEmpty()); });
}

void CZorvikFileSettingDlg::SetFileChooser(FileChooser chooser) {
  chooser_ = chooser ? std::move(chooser) : FileChooser(DefaultChooseFile);
}

void CZorvikFileSettingDlg::SetMessagePresenter(MessagePresenter presenter) {
  presenter_ = presenter ? std::move(presenter) : MessagePresenter(ShowInformationBox);
}

void CZorvikFileSettingDlg::ShowInformationBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Information, QString::fromStdU16String(kAppCaption), text,
                  QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void CZorvikFileSettingDlg::SetVersionButtons(bool version2, bool version3) {
  SetPair(version2_button_, version2, version3_button_, version3);
}

void CZorvikFileSettingDlg::SetEncodingButtons(bool utf8, bool utf16) {
  SetPair(utf8_button_, utf8, utf16_button_, utf16);
}

void CZorvikFileSettingDlg::SetPageSizeText(const CString& text) {
  page_size_box_->setText(QString::fromStdU16String(text));
}

void CZorvikFileSettingDlg::ShowMessage(const CString& text) {
  presenter_(this, QString::fromStdU16String(text));
}

void CZorvikFileSettingDlg::Browse() {
  Clear();
  const QString path = chooser_(this);
  if (path.isEmpty()) return;
  TakeChosenFile(path);
}

void CZorvikFileSettingDlg::BrowseTo(const QString& path) {
  Clear();
  if (path.isEmpty()) return;
  TakeChosenFile(path);
}

void CZorvikFileSettingDlg::Clear() {
  // Whatever the outcome, nothing of an earlier choice stays on show.
  settings_.SignatureOffset = 0;
  settings_.TextIsUtf8 = false;
  settings_.TextIsUtf16 = false;
  SetVersionButtons(false, false);
  SetEncodingButtons(false, false);
  page_size_box_->clear();
  path_box_->clear();
}

void CZorvikFileSettingDlg::TakeChosenFile(const QString& path) {
  // The system's chooser never hands back a folder, but a dropped or given path
  // may be one.
  const QFileInfo file(path);
  if (!file.exists() || file.isDir()) {
    ShowMessage(u"Please select valid database file.");
    return;
  }
  path_box_->setText(path);
  settings_.DatabasePath = path.toStdU16String();
  ProbeDatabaseFile(settings_, *this);
}

void CZorvikFileSettingDlg::accept() {
  // Enter reaches here even while OK is disabled.
  if (path_box_->text().isEmpty()) return;
  settings_.DatabasePath = path_box_->text().toStdU16String();
  QDialog::accept();
}
