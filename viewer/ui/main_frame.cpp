/*
 * Builds the main window from the ribbon, caption bar, record list, docked panes and status bar,
 * and serves as the host that a SessionController drives. Commands from the ribbon, panes, drops
 * and the command line reach the controller. The controller calls back through the Host and View
 * methods: these run widget work through RunOnUiThread, but write rows straight into the RowStore.
 * A 40 ms timer calls Refresh, which brings delivered rows, progress, search outcomes and pending
 * hits onto the screen. given_ carries a path from OpenFirstOf or OpenRecentFile into
 * RunFileDialog while the controller's Open runs.
 */
#include "viewer/ui/main_frame.h"

#include <QBrush>
#include <QCloseEvent>
#include <QColor>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>
#include <limits>
#include <utility>

#include "viewer/activity_log.h"
#include "viewer/row_store.h"
#include "viewer/session_controller.h"
#include "viewer/table_search_runner.h"
#include "viewer/ui/about_dialog.h"
#include "viewer/ui/caption_bar.h"
#include "viewer/ui/display_text.h"
#include "viewer/ui/file_setting_dialog.h"
#include "viewer/ui/file_view.h"
#include "viewer/ui/objects_tree.h"
#include "viewer/ui/output_wnd.h"
#include "viewer/ui/query_pane.h"
#include "viewer/ui/recent_files.h"
#include "viewer/ui/record_list_arranger.h"
#include "viewer/ui/record_list_model.h"
#include "viewer/ui/record_list_tools.h"
#include "viewer/ui/ribbon_bar.h"
#include "viewer/ui/save_dialog.h"
#include "viewer/ui/search_pane.h"
#include "viewer/ui/search_results_model.h"
#include "viewer/ui/status_bar.h"
#include "viewer/ui/ui_thread.h"
#include "viewer/web_addresses.h"
#include "viewer/ui/zorvik_list_ctrl.h"
#include "viewer/ui/zorvik_static.h"

namespace {

constexpr char16_t kStartCaption[] = u"Select database file to continue the recovery process.";
// How often delivered rows, progress and the Stop command's state reach the screen.
constexpr int kRefreshMs = 40;

// None, and any value not listed, fall through to NoIcon.
QMessageBox::Icon ToQtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

// The default file dialog runner; it returns true only when the user presses OK.
bool DefaultFileDialog(QWidget* parent, FileSettings& settings, const QString& path) {
  CZorvikFileSettingDlg dialog(settings, parent);
  // Browsed to once the dialog is on screen, so that its messages stand over it
  // as they do after the browse button.
  if (!path.isEmpty()) QTimer::singleShot(0, &dialog, [&dialog, path] { dialog.BrowseTo(path); });
  return dialog.exec() == QDialog::Accepted;
}

// The local files among a drag's URLs, in their order.
QStringList LocalFiles(const QMimeData* data) {
  QStringList paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  // URLs that are not local files are left out.
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile());
  return paths;
}

// RunFileDialog appends this to the missing path, so the message shows the path and then this note
// on its own line.
constexpr char16_t kRecentFileGone[] = u"\nThe file cannot be found. It is removed from the recent files.";

// Both panes may dock on any side but can neither float nor be closed.
QDockWidget* MakePane(const QString& title, QWidget* content, QMainWindow* window) {
  auto* pane = new QDockWidget(title, window);
  pane->setObjectName(title);
  // Movable only, which takes away floating and closing.
  pane->setFeatures(QDockWidget::DockWidgetMovable);
  pane->setAllowedAreas(Qt::AllDockWidgetAreas);
  pane->setWidget(content);
  pane->setContextMenuPolicy(Qt::NoContextMenu);
  return pane;
}

// A bar position for a worker's 64-bit numbers: the bar counts in int, so large
// ranges are scaled down together with their positions.
int BarValue(uint64_t value, uint64_t upper) {
  constexpr uint64_t kBarMax = static_cast<uint64_t>(std::numeric_limits<int>::max());
  if (upper <= kBarMax) return static_cast<int>(std::min(value, upper));
  // long double keeps the 64-bit product from overflowing; e.g. value 2^31 of upper 2^32 gives
  // about 1073741823, half the bar.
  const long double scaled = static_cast<long double>(std::min(value, upper)) * kBarMax / upper;
  return static_cast<int>(scaled);
}

}  // namespace

// The defaults open links with QDesktopServices, end the process with std::_Exit (no destructors
// run), and use DefaultFileDialog and CSaveDialog::Run; the Set* methods replace them.
CMainFrame::CMainFrame(FileSettings& settings, ActivityLog& log, QWidget* parent)
    : QMainWindow(parent),
      settings_(settings),
      log_(log),
      session_(std::make_unique<SessionState>()),
      rows_(std::make_unique<RowStore>()),
      open_url_([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      end_process_([](int exit_code) { std::_Exit(exit_code); }),
      run_file_dialog_(&DefaultFileDialog),
      run_save_dialog_(&CSaveDialog::Run) {
  setWindowTitle(ToQString(kAppCaption));
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);
  // Files dropped anywhere on the window reach dropEvent.
  setAcceptDrops(true);

  ribbon_ = new RibbonBar(this);
  caption_ = new CaptionBar(this);
  auto* top = new QWidget(this);
  auto* top_layout = new QVBoxLayout(top);
  top_layout->setContentsMargins(0, 0, 0, 0);
  top_layout->setSpacing(0);
  top_layout->addWidget(ribbon_);
  top_layout->addWidget(caption_);
  // The ribbon and the caption bar are stacked without margins or spacing as the window's menu
  // widget.
  setMenuWidget(top);
  connect(ribbon_, &RibbonBar::Command, this, &CMainFrame::RunCommand);
  connect(ribbon_, &RibbonBar::RecentFileChosen, this, &CMainFrame::OpenRecentFile);
  ribbon_->SetRecentFiles(recent_files::Load());

  status_ = new StatusBar(ToQString(web_addresses::kMakerAddress),
                          [this] { open_url_(QUrl(ToQString(web_addresses::kMakerPage))); }, this);
  setStatusBar(status_);

  view_area_ = new CZorvikStatic(this);
  record_list_ = view_area_->List();
  sql_box_ = view_area_->SqlBox();
  // A read-only text box would take a dropped file and ignore it: the window
  // takes it instead.
  sql_box_->setAcceptDrops(false);
  // Both the box and its viewport are set, since a scroll area's drops arrive at its viewport.
  sql_box_->viewport()->setAcceptDrops(false);
  record_model_ = new RecordListModel(*rows_, this);
  record_list_->setModel(record_model_);
  setCentralWidget(view_area_);

  BuildPanes();
  list_tools_ = new RecordListTools(
      *this, *view_area_, *record_model_, [this] { return ToQString(session_->DatabasePath); },
      [this](uint64_t page) { return ReadPage(page); });
  // The item loaded last names the table whose columns the list holds.
  list_tools_->SetTableNameSource(
      [this] { return ToQString(Tree()->ItemText(session_->LastLoadedItem)).trimmed(); });

  controller_ = std::make_unique<SessionController>(*this, settings_);
  // Must follow the controller and list_tools_: the query pane takes the controller and
  // list_tools_'s value pane.
  BuildQueryPane();
  refresh_timer_ = new QTimer(this);
  connect(refresh_timer_, &QTimer::timeout, this, &CMainFrame::Refresh);
  refresh_timer_->start(kRefreshMs);

  caption_->SetText(kStartCaption);
  status_->Progress()->hide();
  // Refresh uses list_tools_ and controller_, so it can run only from here on; this first call
  // sets the Stop command and title before the timer's first tick.
  Refresh();
  log_.Open();
}

CMainFrame::~CMainFrame() {
  // A worker still running may be waiting for the UI thread; serve it until it has
  // ended, so that the controller's wait below cannot hang.
  session_->StopRequested.store(true);
  // With detached_ set, ShowMessage, RunFileDialog and RunSaveDialog return at once without
  // showing anything, so a worker waiting on them can go on to its end.
  detached_.store(true);
  // Events are processed in slices of up to 10 ms until the controller reports idle.
  while (!controller_->IsIdle()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  // A sort or filter still running reads the row store, which goes before the
  // window's children do: end it now.
  refresh_timer_->stop();
  delete list_tools_;
  list_tools_ = nullptr;
  // Ends the controller while the window's child widgets still exist; Qt deletes them only after
  // this body.
  controller_.reset();
}

void CMainFrame::BuildPanes() {
  file_view_ = new CFileView(this);
  // The tree is told true when the controller accepted the load (nonzero) and false when it
  // refused.
  file_view_->Tree()->SetLoadRequestHandler([this](TreeItem item) { return controller_->Load(item) != 0; });
  file_view_->Tree()->SetKeyboardPickHandler([this](TreeItem item) {
    // A keyboard pick is only stored here; LoadPickedItem loads it now or on a later Refresh, once
    // the controller is idle.
    picked_item_ = item;
    LoadPickedItem();
  });
  objects_pane_ = MakePane(QStringLiteral("SQLite Database Objects"), file_view_, this);
  objects_pane_->resize(200, 200);
  addDockWidget(Qt::LeftDockWidgetArea, objects_pane_);

  output_ = new COutputWnd(this);
  output_pane_ = MakePane(QStringLiteral("Output"), output_, this);
  output_pane_->resize(100, 100);
  addDockWidget(Qt::BottomDockWidgetArea, output_pane_);
  // The objects pane is made 260 pixels wide, and Output 160 high.
  resizeDocks({objects_pane_}, {260}, Qt::Horizontal);
  resizeDocks({output_pane_}, {160}, Qt::Vertical);

  search_view_ = new SearchPane(this);
  search_pane_ = MakePane(QStringLiteral("Search all tables"), search_view_, this);
  // Replaces MakePane's features: unlike the other panes, this one can be closed.
  search_pane_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetClosable);
  addDockWidget(Qt::BottomDockWidgetArea, search_pane_);
  // Tabbed with Output and hidden until the Search command shows it.
  tabifyDockWidget(output_pane_, search_pane_);
  search_pane_->hide();
  connect(search_view_, &SearchPane::SearchRequested, this, &CMainFrame::StartSearch);
  // Goes through RunCommand, so Stop from this pane gets asking_stop_ and a Refresh like the
  // ribbon's Stop.
  connect(search_view_, &SearchPane::StopRequested, this, [this] { RunCommand(kStopCommand); });
  connect(search_view_, &SearchPane::HitChosen, this, &CMainFrame::OpenSearchHit);
}

void CMainFrame::BuildQueryPane() {
  query_ = new QueryPane(*controller_, *this, this);
  query_->SetValuePane(list_tools_->Values());
  query_dock_ = new QDockWidget(tr("Query"), this);
  query_dock_->setObjectName(QStringLiteral("Query"));
  query_dock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                           QDockWidget::DockWidgetClosable);
  query_dock_->setWidget(query_);
  addDockWidget(Qt::BottomDockWidgetArea, query_dock_);
  // Puts the query pane to the right of Output in the same bottom area.
  splitDockWidget(output_pane_, query_dock_, Qt::Horizontal);
  query_dock_->hide();
}

void CMainFrame::ShowQueryPane() {
  // Read before show(), so the sizes below apply only when the pane was hidden.
  const bool first = query_dock_->isHidden();
  query_dock_->show();
  query_dock_->raise();
  if (first) {
    // Example: a 1200-pixel window gives Output 400 and the query pane 800.
    resizeDocks({output_pane_, query_dock_}, {width() / 3, width() * 2 / 3}, Qt::Horizontal);
    resizeDocks({query_dock_}, {height() / 2}, Qt::Vertical);
  }
  query_->Editor()->setFocus();
}

void CMainFrame::SetUrlOpener(UrlOpener opener) { open_url_ = std::move(opener); }
void CMainFrame::SetProcessEnder(ProcessEnder ender) { end_process_ = std::move(ender); }
void CMainFrame::SetFileDialogRunner(FileDialogRunner runner) {
  // An empty runner restores the default, so run_file_dialog_ is never empty.
  run_file_dialog_ = runner ? std::move(runner) : FileDialogRunner(&DefaultFileDialog);
}

void CMainFrame::SetSaveDialogRunner(SaveDialogRunner runner) {
  run_save_dialog_ = runner ? std::move(runner) : SaveDialogRunner(&CSaveDialog::Run);
}

QProgressBar* CMainFrame::Progress() const { return status_->Progress(); }
ObjectsTree* CMainFrame::Tree() const { return file_view_->Tree(); }

CZorvikAboutDlg* CMainFrame::AboutBox() {
  if (about_ == nullptr) {
    about_ = new CZorvikAboutDlg(this);
    about_->SetLinkOpener([this](const QUrl& url) { open_url_(url); });
  }
  return about_;
}

void CMainFrame::RunCommand(int command) {
  switch (command) {
    case kOpenCommand: controller_->Open(); break;
    case kSaveRecoveredCommand: controller_->SaveRecoveredDatabase(); break;
    case kExportTableCommand: controller_->ExportTable(); break;
    case kStopCommand:
      // While Stop runs, ShowMessage records any Yes/No box it shows as stop_question_, so that
      // Refresh can answer it No once the work has ended.
      asking_stop_ = true;
      controller_->Stop();
      asking_stop_ = false;
      break;
    case kHelpCommand: controller_->Help(); break;
    case kAboutCommand: controller_->About(); break;
    case kUpgradeCommand: controller_->Upgrade(); break;
    case kQueryCommand: ShowQueryPane(); break;
    case kSearchCommand: ShowSearchPane(); break;
    default: break;
  }
  // Each command refreshes the screen at once instead of waiting for the timer.
  Refresh();
}

void CMainFrame::OpenArguments(const QStringList& arguments) {
  // The first argument is the program itself.
  const QStringList files = arguments.mid(1);
  if (files.isEmpty()) return;
  OpenFirstOf(files, QStringLiteral("%1 files were given; only the first is opened: %2"));
}

void CMainFrame::OpenFirstOf(const QStringList& paths, const QString& several_note) {
  // A dialog already open (a file arriving while the user browses) keeps its
  // place; a second one is not stacked on it.
  if (file_dialog_open_ || paths.isEmpty()) return;
  given_ = {};
  // Made absolute against the current directory; an empty first path stays empty.
  given_.path = paths.front().isEmpty() ? QString() : QFileInfo(paths.front()).absoluteFilePath();
  if (paths.size() > 1 && !several_note.isEmpty())
    given_.note = several_note.arg(paths.size()).arg(given_.path);
  controller_->Open();
  // If Open was refused before RunFileDialog took given_, clearing it here keeps this path from
  // reaching a later Open.
  given_ = {};
  Refresh();
}

void CMainFrame::OpenRecentFile(const QString& path) {
  // Ignored while a file dialog is open, like OpenFirstOf.
  if (file_dialog_open_) return;
  given_ = {};
  given_.path = path;
  given_.recent = true;
  controller_->Open();
  given_ = {};
  Refresh();
}

void CMainFrame::Refresh() {
  // Rows are caught up first, so that RevealPendingHit below can find a delivered row in the
  // model.
  record_model_->CatchUp();
  list_tools_->Refresh(!controller_->IsIdle());
  ShowSearchOutcome();
  RevealPendingHit();
  ApplyProgress();
  ribbon_->Action(kStopCommand)->setEnabled(controller_->StopEnabled());
  // done(No) closes the Stop question as if the user had answered No.
  if (stop_question_ != nullptr && controller_->IsIdle()) stop_question_->done(QMessageBox::No);
  // The session's fields belong to the worker while one runs.
  if (controller_->IsIdle()) ShowFileInTitle();
  // Last, so that a keyboard pick waiting for the work to end is loaded on the first idle Refresh.
  LoadPickedItem();
}

void CMainFrame::ShowSearchPane() {
  search_pane_->show();
  search_pane_->raise();
  search_view_->FocusNeedle();
}

void CMainFrame::StartSearch(const QString& needle) {
  auto search = std::make_shared<TableSearchRunner>(needle.toStdString());
  // Refused with a box while work runs or no file is open.
  if (!controller_->Search(search)) return;
  // Kept only when the controller accepted it, so a refused search leaves the previous result
  // shown.
  search_ = std::move(search);
  search_shown_ = false;
  search_view_->ShowRunning(needle);
  Refresh();
}

void CMainFrame::ShowSearchOutcome() {
  // search_shown_ makes each search's outcome reach the pane only once.
  if (search_ == nullptr || search_shown_ || !search_->Finished()) return;
  search_shown_ = true;
  search_view_->ShowResult(search_->Result(), search_->Needle(),
                           ToQString(SearchOutcomeText(search_->Result(), search_->Needle())));
}

TreeItem CMainFrame::ItemOfHit(const SearchHitPlace& place) const {
  // A hit that names its item is used directly; otherwise the parent's child with matching item
  // data is taken, and kNoTreeItem is returned when there is none.
  if (place.item != kNoTreeItem) return place.item;
  const QTreeWidgetItem* parent = Tree()->Find(place.parent);
  for (int i = 0; parent != nullptr && i < parent->childCount(); ++i) {
    const TreeItem child = Tree()->IdOf(parent->child(i));
    if (Tree()->ItemData(child) == place.item_data) return child;
  }
  return kNoTreeItem;
}

void CMainFrame::OpenSearchHit(int row) {
  // Ignores clicks before the search has finished and rows outside its list of places.
  if (search_ == nullptr || !search_->Finished() || row < 0 ||
      static_cast<size_t>(row) >= search_->Places().size())
    return;
  const SearchHitPlace& place = search_->Places()[static_cast<size_t>(row)];
  const TreeItem item = ItemOfHit(place);
  QTreeWidgetItem* node = Tree()->Find(item);
  // Items are never reused: a hit of a file opened before finds nothing.
  if (node == nullptr) {
    search_view_->ShowNote(tr("The table of this hit is not in the objects tree."));
    return;
  }
  // As a click on the item's label: selected, then loaded (or, while work runs,
  // refused with the selection put back).
  Tree()->Reselect(item);
  Tree()->scrollToItem(node);
  // Zero means the load was refused, so no hit is left waiting.
  if (controller_->Load(item) == 0) return;
  // Refresh reveals the hit once its row is in the list.
  pending_hit_ = PendingHit{item, place.delivered_row, place.list_column};
  Refresh();
}

void CMainFrame::RevealPendingHit() {
  if (!pending_hit_) return;
  // Another item loaded since: the list no longer shows the hit's table.
  if (session_->LastLoadedItem != pending_hit_->item) {
    pending_hit_.reset();
    return;
  }
  // Maps the row's delivery index to where the list shows it now, after any sorting or filtering.
  const int row = record_model_->DisplayRowOfDelivered(static_cast<int64_t>(pending_hit_->delivered));
  if (row < 0) {
    // Not delivered yet, or left out by a filter once the load has ended.
    if (controller_->IsIdle() && !list_tools_->Arranger()->Working()) {
      pending_hit_.reset();
      search_view_->ShowNote(tr("The row of this hit is not in the list as it is shown now."));
    }
    return;
  }
  const int last_column = std::max(record_model_->TableColumnCount() - 1, 0);
  // With no columns, last_column is 0 and the column becomes 0.
  const int column = std::clamp(pending_hit_->column, 0, last_column);
  pending_hit_.reset();
  record_list_->SetCurrentListRow(row, column, QAbstractItemView::PositionAtCenter);
}

void CMainFrame::LoadPickedItem() {
  if (picked_item_ == kNoTreeItem || !controller_->IsIdle()) return;
  // exchange clears the pick before Load, so the same pick is never loaded twice.
  const TreeItem item = std::exchange(picked_item_, kNoTreeItem);
  // The keyboard may have moved on (to a group, say) while the work ran.
  if (Tree()->Selected() == item) controller_->Load(item);
}

void CMainFrame::ShowFileInTitle() {
  QString title = ToQString(kAppCaption);
  if (session_->Parser != nullptr) {
    const QString name = QFileInfo(ToQString(session_->DatabasePath)).fileName();
    // Example: an open file /x/a.db gives "a.db — " followed by the caption; with no parser, the
    // caption alone.
    if (!name.isEmpty()) title = name + QStringLiteral(" \u2014 ") + title;
  }
  // Set only when it changes, since Refresh runs every 40 ms.
  if (windowTitle() != title) setWindowTitle(title);
}

void CMainFrame::ApplyProgress() {
  QProgressBar* bar = status_->Progress();
  const uint64_t upper = progress_upper_.load(std::memory_order_relaxed);
  const uint64_t position = progress_position_.load(std::memory_order_relaxed);
  // A bar with an empty range would show Qt's busy animation; an empty bar shows
  // what the range says.
  const int bar_upper = upper == 0 ? 1 : BarValue(upper, upper);
  if (bar->maximum() != bar_upper) bar->setRange(0, bar_upper);
  const int bar_position = upper == 0 ? 0 : BarValue(position, upper);
  if (bar->value() != bar_position) bar->setValue(bar_position);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Qt never closes the window itself. The controller's Close decides, and its callback closes the
  // log and hands back the log's path.
  event->ignore();
  const bool end = controller_->Close([this] {
    log_.Close();
    return log_.LogFilePath();
  });
  // With the default ender the process ends at once with -1, and ~CMainFrame does not run.
  if (end) end_process_(-1);
}

// Returning nullptr means a right-click gives no menu of panes.
QMenu* CMainFrame::createPopupMenu() { return nullptr; }

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags that carry at least one local file are accepted.
  if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CMainFrame::dragMoveEvent(QDragMoveEvent* event) {
  if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  const QStringList paths = LocalFiles(event->mimeData());
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  // The dialog is modal: it opens after the drop has ended, so the program the
  // file came from is not held until the dialog closes.
  QMetaObject::invokeMethod(
      this, [this, paths] { OpenFirstOf(paths, QStringLiteral("%1 files were dropped; only the first is opened: %2")); },
      Qt::QueuedConnection);
}

// --- Host -------------------------------------------------------------------------------

SessionState& CMainFrame::Session() { return *session_; }

void CMainFrame::SetProgressRange(uint64_t upper) {
  progress_upper_.store(upper, std::memory_order_relaxed);
  // Called off the UI thread, this only stores the value; Refresh's ApplyProgress shows it later.
  if (QThread::currentThread() == thread()) ApplyProgress();
}

void CMainFrame::SetProgressPosition(uint64_t position) {
  progress_position_.store(position, std::memory_order_relaxed);
  if (QThread::currentThread() == thread()) ApplyProgress();
}

void CMainFrame::AppendLogLine(const CString& line) {
  RunOnUiThread(this, [&] {
    // The line goes into the Output pane at LogLineIndex, which then moves on, and the same line
    // is written to the log.
    output_->InsertLine(session_->LogLineIndex, line);
    ++session_->LogLineIndex;
    log_.Append(line);
  });
}

TreeItem CMainFrame::InsertTreeItem(const CString& text, TreeItem parent, InsertPosition where) {
  return RunOnUiThread(this, [&] { return Tree()->InsertItem(text, parent, where); });
}

void CMainFrame::SetTreeItemData(TreeItem item, int32_t data) {
  RunOnUiThread(this, [&] { Tree()->SetItemData(item, data); });
}

void CMainFrame::ExpandTreeItem(TreeItem item) {
  RunOnUiThread(this, [&] { Tree()->Expand(item); });
}

void CMainFrame::MarkTreeItemDamaged(TreeItem item) {
  RunOnUiThread(this, [&] {
    QTreeWidgetItem* node = Tree()->Find(item);
    // An item no longer in the tree is skipped.
    if (node == nullptr) return;
    // The label takes a fixed color and a tooltip pointing to the Output pane.
    node->setForeground(0, QBrush(QColor(0xE0, 0x50, 0x40)));
    node->setToolTip(0, tr("Damage was met while this table was read: see the Output pane."));
  });
}

int64_t CMainFrame::InsertRow(int64_t position, std::u16string_view first_cell) {
  // Rows go straight into the row store, not through the UI thread; the model shows them at its
  // next CatchUp.
  return rows_->InsertRow(position, first_cell);
}

void CMainFrame::SetCell(int64_t row, int32_t column, std::u16string_view text) {
  rows_->SetCell(row, column, text);
}

void CMainFrame::AppendRecord(const RecordRow& row, int32_t columns) {
  rows_->AppendRecord(row, CellsToFill(row, columns));
}

void CMainFrame::ShowRecoveredRows(std::shared_ptr<const RecoveredSet> set, int32_t columns) {
  rows_->ShowRecoveredSet(std::move(set), columns);
}

void CMainFrame::ReadRowsInPlace(std::shared_ptr<RowPlaceReader> reader, int32_t columns) {
  rows_->ReadPlacesWith(std::move(reader), columns);
}

PageBytes CMainFrame::ReadPage(uint64_t page) {
  PageBytes result;
  // The byte source's position belongs to the worker while one runs.
  if (!controller_->IsIdle()) {
    result.why_not = tr("The page can be read once the running work has ended.");
    return result;
  }
  Reader* source = session_->ByteSource.get();
  // Format version 1 uses fixed 1024-byte pages; any other version uses the session's page size.
  result.format3 = session_->FormatVersion != 1;
  const uint64_t size = result.format3 ? static_cast<uint64_t>(session_->PageSize) : 1024;
  // Pages are numbered from 1, and page sizes above 65536 are refused.
  if (source == nullptr || page == 0 || size == 0 || size > (uint64_t{1} << 16)) {
    result.why_not = tr("The page cannot be read.");
    return result;
  }
  // Example: signature offset 0 with page size 4096 puts page 3 at offset 8192.
  result.file_offset = session_->SignatureOffset + (page - 1) * size;
  result.bytes.resize(size);
  if (!source->ReadAt(result.file_offset, result.bytes.data(), static_cast<uint32_t>(size))) {
    // A failed read leaves no bytes, only the reason.
    result.bytes.clear();
    result.why_not = tr("Page %1 lies beyond the end of the file.").arg(page);
  }
  return result;
}

MessageAnswer CMainFrame::ShowMessage(const MessageBoxRequest& request) {
  // Once detached, no box is shown: a Yes/No question is answered No and any other message Ok.
  if (detached_.load()) return request.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
  return RunOnUiThread(this, [&] {
    // The text may quote the file: plain text only.
    QMessageBox box(ToQtIcon(request.icon), ToQString(request.caption), ToQString(request.text),
                    request.buttons == MessageButtons::YesNo ? QMessageBox::Yes | QMessageBox::No
                                                             : QMessageBox::Ok,
                    request.owner_is_application ? nullptr : this);
    box.setTextFormat(Qt::PlainText);
    // Escape answers No.
    if (request.buttons == MessageButtons::YesNo) box.setEscapeButton(QMessageBox::No);
    // Stop's question outlives its point once the work has ended: Refresh answers
    // it No then.
    if (asking_stop_ && request.buttons == MessageButtons::YesNo) stop_question_ = &box;
    const int answer = box.exec();
    // An Ok-only box always answers Ok, whatever closed it.
    if (request.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
  });
}

// --- View -------------------------------------------------------------------------------

void CMainFrame::DeleteAllTreeItems() {
  RunOnUiThread(this, [&] {
    Tree()->DeleteAllItems();
    // The hits listed were of the file whose tree this was.
    search_view_->Model()->Clear();
  });
}

TreeItem CMainFrame::SelectedTreeItem() {
  return RunOnUiThread(this, [&] { return Tree()->Selected(); });
}

TreeItem CMainFrame::ParentTreeItem(TreeItem item) {
  return RunOnUiThread(this, [&] { return Tree()->Parent(item); });
}

CString CMainFrame::TreeItemText(TreeItem item) {
  return RunOnUiThread(this, [&] { return Tree()->ItemText(item); });
}

int32_t CMainFrame::TreeItemData(TreeItem item) {
  return RunOnUiThread(this, [&] { return Tree()->ItemData(item); });
}

std::vector<TreeItem> CMainFrame::CheckedTreeItems() {
  return RunOnUiThread(this, [&] { return Tree()->CheckedItems(); });
}

void CMainFrame::ReselectTreeItem(TreeItem item) {
  RunOnUiThread(this, [&] { Tree()->Reselect(item); });
}

void CMainFrame::DeleteAllRows() {
  RunOnUiThread(this, [&] { record_model_->DeleteAllRows(); });
}

void CMainFrame::InsertColumn(int32_t index, const CString& heading) {
  RunOnUiThread(this, [&] { record_model_->InsertColumn(index, heading); });
}

void CMainFrame::DeleteColumn(int32_t index) {
  RunOnUiThread(this, [&] { record_model_->DeleteColumn(index); });
}

int64_t CMainFrame::RowCount() { return rows_->RowCount(); }

void CMainFrame::ShowRecordList(bool visible) {
  RunOnUiThread(this, [&] {
    // Rows delivered so far are on screen as the list appears.
    if (visible) record_model_->CatchUp();
    record_list_->setVisible(visible);
  });
}

void CMainFrame::ClearSqlText() {
  RunOnUiThread(this, [&] { sql_box_->clear(); });
}

void CMainFrame::SetSqlText(const CString& text) {
  RunOnUiThread(this, [&] { sql_box_->setPlainText(ToQString(text)); });
}

void CMainFrame::ShowSqlText(bool visible) {
  RunOnUiThread(this, [&] { sql_box_->setVisible(visible); });
}

void CMainFrame::SetCaptionText(const CString& text) {
  RunOnUiThread(this, [&] { caption_->SetText(text); });
}

void CMainFrame::ShowProgress(bool visible) {
  RunOnUiThread(this, [&] {
    ApplyProgress();
    status_->Progress()->setVisible(visible);
  });
}

bool CMainFrame::RunFileDialog(FileSettings& settings) {
  if (detached_.load()) return false;
  return RunOnUiThread(this, [&] {
    // Only reached when the Open command is not refused: what was given for it
    // counts from here on.
    const GivenFile given = std::exchange(given_, GivenFile{});
    // A recent file that has gone is removed from the list, the ribbon reloads the list, and the
    // user is told; no dialog opens and false is returned.
    if (given.recent && !QFileInfo::exists(given.path)) {
      recent_files::Remove(given.path);
      ribbon_->SetRecentFiles(recent_files::Load());
      ShowWindowMessage(ToCString(given.path) + kRecentFileGone);
      return false;
    }
    if (!given.note.isEmpty()) AppendLogLine(ToCString(given.note));
    // While this is true, OpenFirstOf and OpenRecentFile do nothing.
    file_dialog_open_ = true;
    const bool accepted = run_file_dialog_(this, settings, given.path);
    file_dialog_open_ = false;
    // What OK hands back is opened next; only a file is worth remembering.
    if (accepted && QFileInfo(ToQString(settings.DatabasePath)).isFile()) {
      // Stored as an absolute path.
      recent_files::Add(QFileInfo(ToQString(settings.DatabasePath)).absoluteFilePath());
      ribbon_->SetRecentFiles(recent_files::Load());
    }
    return accepted;
  });
}

std::optional<SaveChoice> CMainFrame::RunSaveDialog(SaveKind kind, const CString& suggested) {
  // Once detached, no dialog is shown and nothing is chosen.
  if (detached_.load()) return std::nullopt;
  return RunOnUiThread(this, [&] { return run_save_dialog_(this, kind, ToQString(suggested)); });
}

void CMainFrame::OpenWebPage(const CString& url) {
  RunOnUiThread(this, [&] { open_url_(QUrl(ToQString(url))); });
}

void CMainFrame::ShowAboutBox() {
  // The about box is made on first use and reused afterwards.
  RunOnUiThread(this, [&] { AboutBox()->exec(); });
}
