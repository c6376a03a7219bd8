// The status bar: the maker's web address as a link at the left, the progress bar
// placed at x 250, y 3, 17 pixels high and as wide as the bar minus 560 (recomputed
// on every resize), and the "Quorlex v18.0" pane at the right end.
#pragma once

#include <QStatusBar>
#include <functional>

class QLabel;
class QProgressBar;
class QToolButton;

class StatusBar : public QStatusBar {
  Q_OBJECT

 public:
  StatusBar(const QString& link_text, std::function<void()> open_link, QWidget* parent = nullptr);

  QProgressBar* Progress() const { return progress_; }
  QToolButton* Link() const { return link_; }
  QLabel* Pane() const { return pane_; }
  // Where the progress bar belongs for the bar's current width.
  QRect ProgressGeometry() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* link_;
  QLabel* pane_;
  QProgressBar* progress_;
};
