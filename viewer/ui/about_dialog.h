// The about box: banner, product name, the maker's links and notice, OK.
//
// Enter and Escape do nothing; only OK closes it. Every point outside its controls
// drags the box.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QUrl>
#include <functional>

class QCommandLinkButton;
class QLabel;
class QPushButton;

class CZorvikAboutDlg : public QDialog {
  Q_OBJECT

 public:
  // Opens a web page or a new mail; the default hands the URL to the desktop.
  using LinkOpener = std::function<void(const QUrl& url)>;

  explicit CZorvikAboutDlg(QWidget* parent = nullptr);

  void SetLinkOpener(LinkOpener opener);

  // The controls, for tests.
  QLabel* titleLabel() const { return title_label_; }
  QPushButton* webLink() const { return web_link_; }
  QPushButton* supportLink() const { return support_link_; }
  QPushButton* salesLink() const { return sales_link_; }
  QPushButton* okButton() const { return ok_button_; }

 public slots:
  // Enter and Escape arrive here; they do nothing.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPushButton* AddLink(const QString& text, const QUrl& target, const QString& tooltip,
                       const QRect& geometry);

  LinkOpener opener_;
  QLabel* title_label_ = nullptr;
  QPushButton* web_link_ = nullptr;
  QPushButton* support_link_ = nullptr;
  QPushButton* sales_link_ = nullptr;
  QPushButton* ok_button_ = nullptr;
  bool dragging_ = false;
  QPoint drag_offset_;
};
