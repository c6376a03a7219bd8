// The save dialog of "Save recovered database" and "Export table": where to write,
// and for a table in which format.
//
// The formats are the dialog's filters; the chosen filter's extension is added to
// a name typed without one, before the dialog asks whether an existing file may be
// replaced, so that question is about the file that will be written. Qt's own
// dialog is used rather than the desktop's, which need not do either.
#pragma once

#include <QFileDialog>
#include <optional>

#include "viewer/view.h"

class CSaveDialog : public QFileDialog {
  Q_OBJECT

 public:
  // Starts in `suggested`'s folder with its name typed in.
  CSaveDialog(SaveKind kind, const QString& suggested, QWidget* parent = nullptr);

  // The filter chosen now, as a format.
  ExportFormat ChosenFormat() const;
  // After exec(): the choice, or nullopt when it was cancelled.
  std::optional<SaveChoice> Choice() const;

  // Shows the dialog modally.
  static std::optional<SaveChoice> Run(QWidget* parent, SaveKind kind, const QString& suggested);

 private:
  void FollowFilter(const QString& filter);

  SaveKind kind_;
};
