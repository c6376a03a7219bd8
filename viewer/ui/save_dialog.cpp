/*
 * Shows Qt's own save dialog for one of two kinds of save: a recovered database, with a single
 * filter, or a table export, with CSV, JSON and SQL filters. Each filter string maps back through
 * FilterOf to a default suffix and an ExportFormat. The suffix follows whichever filter is chosen,
 * and Choice turns an accepted dialog into a path and a format. Run shows the dialog modally and
 * returns nullopt when it is cancelled.
 */
#include "viewer/ui/save_dialog.h"

#include <array>

#include "viewer/ui/display_text.h"

namespace {

struct SaveFilter {
  const char* filter;
  const char* suffix;
  ExportFormat format;
};

constexpr std::array<SaveFilter, 3> kTableFilters{{
    {"CSV (*.csv)", "csv", ExportFormat::Csv},
    {"JSON (*.json)", "json", ExportFormat::Json},
    {"SQL script (*.sql)", "sql", ExportFormat::Sql},
}};
constexpr SaveFilter kDatabaseFilter{"SQLite database (*.db *.sqlite *.sqlite3)", "db", ExportFormat::Database};

// Table filters are matched by their exact text; the recovered-database kind ignores the text.
const SaveFilter* FilterOf(SaveKind kind, const QString& filter) {
  if (kind == SaveKind::RecoveredDatabase) return &kDatabaseFilter;
  for (const SaveFilter& filter_choice : kTableFilters)
    if (filter == QLatin1String(filter_choice.filter)) return &filter_choice;
  return nullptr;
}

// The filter of a suggested name's extension; the first one for any other.
QString FilterForName(const QString& name) {
  // The match ignores case. For example, "orders.JSON" picks the JSON filter, while "orders" or
  // "orders.txt" gets CSV.
  for (const SaveFilter& filter_choice : kTableFilters)
    if (name.endsWith(QLatin1Char('.') + QLatin1String(filter_choice.suffix), Qt::CaseInsensitive))
      return QLatin1String(filter_choice.filter);
  return QLatin1String(kTableFilters.front().filter);
}

}  // namespace

CSaveDialog::CSaveDialog(SaveKind kind, const QString& suggested, QWidget* parent)
    : QFileDialog(parent), kind_(kind) {
  setObjectName(QStringLiteral("SaveDialog"));
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  QStringList filters;
  if (kind == SaveKind::RecoveredDatabase) {
    setWindowTitle(QStringLiteral("Save recovered database"));
    filters << QLatin1String(kDatabaseFilter.filter);
  } else {
    setWindowTitle(QStringLiteral("Export table"));
    for (const SaveFilter& filter_choice : kTableFilters) filters << QLatin1String(filter_choice.filter);
  }
  setNameFilters(filters);
  connect(this, &QFileDialog::filterSelected, this, &CSaveDialog::FollowFilter);
  // A table export starts on the filter that matches the suggested name's extension; a database
  // save has only one filter.
  const QString filter = kind == SaveKind::Table ? FilterForName(suggested) : filters.front();
  selectNameFilter(filter);
  // Called directly, so the default suffix is set before the user changes any filter.
  FollowFilter(filter);
  if (!suggested.isEmpty()) selectFile(suggested);
}

void CSaveDialog::FollowFilter(const QString& filter) {
  // The default suffix is added to a typed name that has no extension; an unknown filter leaves
  // the previous suffix in place.
  if (const SaveFilter* filter_choice = FilterOf(kind_, filter)) setDefaultSuffix(QLatin1String(filter_choice->suffix));
}

ExportFormat CSaveDialog::ChosenFormat() const {
  const SaveFilter* filter_choice = FilterOf(kind_, selectedNameFilter());
  // An unmatched filter falls back to the first table format, CSV.
  return filter_choice != nullptr ? filter_choice->format : kTableFilters.front().format;
}

std::optional<SaveChoice> CSaveDialog::Choice() const {
  if (result() != QDialog::Accepted) return std::nullopt;
  const QStringList files = selectedFiles();
  // A dialog that was accepted with no file, or with an empty path, counts as no choice.
  if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
  return SaveChoice{ToCString(files.front()), ChosenFormat()};
}

std::optional<SaveChoice> CSaveDialog::Run(QWidget* parent, SaveKind kind, const QString& suggested) {
  CSaveDialog dialog(kind, suggested, parent);
  // Choice reads exec's outcome through result().
  dialog.exec();
  return dialog.Choice();
}
