// The "Select Database file" dialog: the user browses to a file, the format probe
// runs on it and the dialog shows what it found. OK hands back the path; the other
// settings are those the last probe left in the FileSettings.
//
// Only browsing changes what is handed back: the radio buttons can be clicked but
// are never read, and both boxes are read-only. Browsing is the browse button, or
// BrowseTo with a path the window was given (a dropped file, a command-line
// argument, a recent file), which takes the place of the chooser's answer.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "file_access/file_settings.h"
#include "file_access/format_probe.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

class CZorvikFileSettingDlg : public QDialog, public ProbeDialog {
  Q_OBJECT

 public:
  // Asks for one existing file; returns its full path, or an empty string when the
  // user cancels. The default shows the system's open-file dialog (all files).
  using FileChooser = std::function<QString(QWidget* parent)>;
  // Shows one message to the user and returns when it is answered. The default is
  // an information box captioned "Quorlex v18.0" with OK, owned by `parent`.
  using MessagePresenter = std::function<void(QWidget* parent, const QString& text)>;

  // `settings` is filled by browsing and by OK; it must outlive the dialog.
  explicit CZorvikFileSettingDlg(FileSettings& settings, QWidget* parent = nullptr);
  ~CZorvikFileSettingDlg() override;

  void SetFileChooser(FileChooser chooser);
  void SetMessagePresenter(MessagePresenter presenter);

  // The default presenter: a modal information box with OK, plain text.
  static void ShowInformationBox(QWidget* parent, const QString& text);

  // ProbeDialog: what the probe does to the dialog.
  void SetVersionButtons(bool version2, bool version3) override;
  void SetEncodingButtons(bool utf8, bool utf16) override;
  void SetPageSizeText(const CString& text) override;
  void ShowMessage(const CString& text) override;

  // The controls, for the window that embeds the dialog and for tests.
  QLineEdit* pathBox() const { return path_box_; }
  QPushButton* browseButton() const { return browse_button_; }
  QRadioButton* version2Button() const { return version2_button_; }
  QRadioButton* version3Button() const { return version3_button_; }
  QRadioButton* utf8Button() const { return utf8_button_; }
  QRadioButton* utf16Button() const { return utf16_button_; }
  QLineEdit* pageSizeBox() const { return page_size_box_; }
  QPushButton* okButton() const { return ok_button_; }
  QPushButton* cancelButton() const { return cancel_button_; }

 public slots:
  // The browse button: clears the dialog, asks for a file, probes it.
  void Browse();
  // Browsing without the chooser: clears the dialog and takes `path` as the file
  // chosen, with the same messages for a path that is no file.
  void BrowseTo(const QString& path);
  // OK: hands back the path box's text. OK is disabled, and Enter does nothing,
  // while the box is empty.
  void accept() override;

 private:
  void BuildControls();
  void Clear();
  void TakeChosenFile(const QString& path);

  FileSettings& settings_;
  FileChooser chooser_;
  MessagePresenter presenter_;

  QLineEdit* path_box_ = nullptr;
  QPushButton* browse_button_ = nullptr;
  QRadioButton* version2_button_ = nullptr;
  QRadioButton* version3_button_ = nullptr;
  QRadioButton* utf8_button_ = nullptr;
  QRadioButton* utf16_button_ = nullptr;
  QLineEdit* page_size_box_ = nullptr;
  QPushButton* ok_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
};
