// The results grid with a million rows, driven through the real window code offscreen:
//   refill   AutoCheckAndRefill with a rule (auto-check of every group, prune, model refill)
//   sort     a header click with groups sorted freely (TDupGridModel::SortRows) by name and by
//            size, and with "PreserveGroupOrder" (DupGridAfterSort: SortGroups and the refill)
//   cells    every role the view and the delegate ask for, for the rows and columns on screen
//   paint    one repaint of the grid's viewport, and one row scrolled plus its repaint: time,
//            heap allocations (counted by the malloc below) and system calls (run under
//            `strace -f -o LOG` and count the lines between the two getppid markers)
//   memory   heap in use (mallinfo2) with the grid filled minus the grid empty, per row
// The result is built directly in the finder: groups of 2 to 6 files of equal size, with
// camera, document and music names, 25,000 folders, log-normal sizes and dates from 2012 on.
//   bench_grid_model [--rows N] [--runs N]
#include "app/forms/DupGridModel.h"
#include "app/forms/DupGridView.h"
#include "app/forms/MainUnit.h"
#include "gui/MainFormProbe.h"
#include "app/forms/ActionPanel.h"
#include "settings/SettingsUnit.h"
#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "platform/FileTime.h"
#include "widgets/ModalSeam.h"

#include "BenchHome.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <malloc.h>
#include <random>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

// --- allocation counter: every malloc-family call of the process while counting is on ----------

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
bool g_trace = false;             // GRID_BENCH_TRACE: print where each counted allocation came from
thread_local bool t_inHook = false;
inline void Count() {
  if (!g_counting.load(std::memory_order_relaxed)) return;
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (g_trace && !t_inHook) {
    t_inHook = true;
    void* frames[12];
    const int n = backtrace(frames, 12);
    backtrace_symbols_fd(frames, n, 2);
    write(2, "--\n", 3);
    t_inHook = false;
  }
}
}  // namespace

extern "C" {
void* malloc(std::size_t n) {
  Count();
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t m) {
  Count();
  return __libc_calloc(n, m);
}
void* realloc(void* p, std::size_t n) {
  Count();
  return __libc_realloc(p, n);
}
void* memalign(std::size_t a, std::size_t n) {
  Count();
  return __libc_memalign(a, n);
}
void* aligned_alloc(std::size_t a, std::size_t n) {
  Count();
  return __libc_memalign(a, n);
}
int posix_memalign(void** p, std::size_t a, std::size_t n) {
  Count();
  *p = __libc_memalign(a, n);
  return *p ? 0 : 12;  // ENOMEM
}
void free(void* p) { __libc_free(p); }
}

namespace {

double CpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct Figure {
  double wall = 0, cpu = 0;
};

// Median by CPU time of `runs` timed calls of `work`, each after `prepare` (not timed).
template <class Prepare, class Work>
Figure Measure(int runs, Prepare prepare, Work work) {
  std::vector<Figure> all;
  for (int r = 0; r < runs; ++r) {
    prepare();
    QElapsedTimer timer;
    const double c0 = CpuNow();
    timer.start();
    work();
    all.push_back({timer.nsecsElapsed() / 1e9, CpuNow() - c0});
  }
  std::sort(all.begin(), all.end(), [](const Figure& a, const Figure& b) { return a.cpu < b.cpu; });
  return all[all.size() / 2];
}

std::size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// FILETIME of a Unix time.
std::uint64_t FileTimeOf(std::int64_t unixSeconds) {
  return static_cast<std::uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL;
}

// A million-row result in the finder: records in FileList, groups in GroupList.
void BuildResult(TDFinder& finder, int rows) {
  std::mt19937_64 rng(20261214);
  const char16_t* const tops[] = {u"Pictures", u"Documents", u"Music", u"Downloads", u"Backup/old laptop",
                                  u"Projects", u"Videos", u"Desktop"};
  const char16_t* const words[] = {u"Holiday", u"Report", u"Invoice", u"Family", u"Draft", u"Scan",
                                   u"Concert", u"Budget", u"Meeting notes", u"Trip to Köln", u"Résumé",
                                   u"Thesis", u"Wedding", u"Screenshot"};
  const char16_t* const exts[] = {u".jpg", u".JPG", u".png", u".pdf", u".docx", u".mp3", u".txt",
                                  u".zip", u".mp4", u".xlsx", u".flac", u".cr2"};
  std::vector<TSharedFolder> folders;
  for (int f = 0; f < 25000; ++f) {
    std::u16string path = u"/home/anna/";
    path += tops[f % 8];
    path += u"/";
    path += QString::number(2012 + f % 14).toStdU16String();
    path += u"/";
    path += words[(f / 8) % 14];
    path += u" ";
    path += QString::number(f).toStdU16String();
    path += u"/";
    folders.emplace_back(path);
  }
  std::lognormal_distribution<double> sizes(12.0, 2.2);
  std::uniform_int_distribution<int> members(2, 6);
  const std::int64_t from = 1325376000;  // 2012-01-01
  std::uniform_int_distribution<std::int64_t> when(0, 15LL * 365 * 86400);
  finder.FileList.reserve(rows);
  int made = 0, number = 0;
  while (made < rows) {
    auto group = std::make_unique<TDGroup>();
    group->GroupNumber = ++number;
    const int n = std::min(members(rng), rows - made);
    const auto size = static_cast<std::int64_t>(std::min(sizes(rng), 4e10));
    const int kind = static_cast<int>(rng() % 4);
    const std::int64_t modified = from + when(rng);
    for (int m = 0; m < n; ++m) {
      std::u16string name;
      switch (kind) {
        case 0: name = u"IMG_" + QString::number(1000 + rng() % 9000).toStdU16String(); break;
        case 1: name = std::u16string(words[rng() % 14]) + u" " + QString::number(rng() % 300).toStdU16String(); break;
        case 2: name = QString::number(1 + rng() % 20).toStdU16String() + u" - Track " + words[rng() % 14]; break;
        default: name = u"Copy (" + QString::number(m + 1).toStdU16String() + u") of " + words[number % 14];
      }
      name += exts[(number + (kind == 3 ? 0 : m)) % 12];
      const std::int64_t created = modified - static_cast<std::int64_t>(rng() % (400 * 86400));
      const std::int64_t accessed = modified + static_cast<std::int64_t>(rng() % (200 * 86400));
      auto file = std::make_unique<TDImage>(folders[rng() % folders.size()], false, std::move(name), size,
                                            FileTimeOf(created), FileTimeOf(accessed),
                                            FileTimeOf(modified + static_cast<std::int64_t>(rng() % 86400)));
      file->Group = group.get();
      group->push_back(file.get());
      finder.FileList.push_back(std::move(file));
      ++made;
    }
    finder.GroupList.push_back(std::move(group));
  }
  finder.FileCount = rows;
}

void Marker() { syscall(SYS_getppid); }

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;  // the window's settings and autosave stay out of the real home
  PointHomeAt(home);
  QApplication app(argc, argv);
  int rows = 1000000, runs = 3;
  bool sortsOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) rows = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--sorts")) sortsOnly = true;
  }
  ScopedModalAnswerer answerer([](const ModalRequest& r) {
    ModalAnswer a;
    a.result = r.kind == "confirm" ? int(QMessageBox::Yes) : int(QDialog::Accepted);
    return a;
  });

  Settings = std::make_unique<TSettings>();
  TMainForm form(*Settings);
  form.resize(1920, 1200);  // a full-HD screen
  form.show();
  QApplication::processEvents();
  Settings->AutoCheckType = 3;  // keep the newest
  Settings->CompareDateType = 1;
  Settings->ShowUserCheckedBold = true;
  form.GridView()->Model()->ShowUserCheckedBold = true;
  TDFinder& finder = TMainFormProbe(form).Finder();
  BuildResult(finder, rows);
  std::printf("%d rows in %zu groups; Qt %s\n", rows, finder.GroupList.size(), qVersion());

  // Memory: the grid filled minus the grid empty, same records; the model alone, then the
  // model with the window's view (whose header keeps an entry per row).
  {
    TDupGridModel alone;
    const std::size_t before = HeapInUse();
    alone.Refill(finder.GroupList);
    std::printf("memory: %.2f bytes a row in the model alone\n", double(HeapInUse() - before) / rows);
  }
  form.GridView()->Model()->Clear();
  const std::size_t empty = HeapInUse();
  form.GridView()->Model()->Refill(finder.GroupList);
  const std::size_t filled = HeapInUse();
  std::printf("memory: %.2f bytes a row with the view (%zu bytes heap for %d rows)\n",
              double(filled - empty) / rows, filled - empty, rows);

  // Refill with a rule, as the "Autocheck" button does.
  if (!sortsOnly) {
    const Figure refill = Measure(runs, [] {}, [&] { form.ActionPanel()->AutoCheckButton()->click(); });
    std::printf("refill with rule (AutoCheckAndRefill): %.3f s CPU, %.3f s wall\n", refill.cpu, refill.wall);
  }

  // Free sorts: every run starts from the rows in group order.
  Settings->PreserveGroupOrder = false;
  auto freeSort = [&](int column) {
    return Measure(
        runs,
        [&] {
          form.GridView()->ResetSortOrder();
          form.GridView()->Model()->Refill(finder.GroupList);  // the reset re-sorts only with SortColumn > 0
        },
        [&] { form.GridView()->SortByColumn(column); });
  };
  const Figure byName = freeSort(FileNameColumn);
  std::printf("free sort by name: %.3f s CPU, %.3f s wall\n", byName.cpu, byName.wall);
  const Figure byFolder = freeSort(FolderColumn);
  std::printf("free sort by folder: %.3f s CPU, %.3f s wall\n", byFolder.cpu, byFolder.wall);
  const Figure bySize = freeSort(FileSizeColumn);
  std::printf("free sort by size: %.3f s CPU, %.3f s wall\n", bySize.cpu, bySize.wall);
  const Figure byDate = freeSort(ModifiedColumn);
  std::printf("free sort by modified: %.3f s CPU, %.3f s wall\n", byDate.cpu, byDate.wall);

  if (sortsOnly) return 0;
  // Sorts that keep the groups together (DupGridAfterSort: SortGroups, then the refill).
  Settings->PreserveGroupOrder = true;
  auto groupSort = [&](int column) {
    return Measure(runs, [&] { form.GridView()->ResetSortOrder(); }, [&] { form.GridView()->SortByColumn(column); });
  };
  const Figure gName = groupSort(FileNameColumn);
  std::printf("group-preserving sort by name: %.3f s CPU, %.3f s wall\n", gName.cpu, gName.wall);
  const Figure gSize = groupSort(FileSizeColumn);
  std::printf("group-preserving sort by size: %.3f s CPU, %.3f s wall\n", gSize.cpu, gSize.wall);

  // Some user-checked rows on screen, drawn bold. The grid is taken out of the window and
  // sized as on a full-HD screen (the offscreen screen is smaller than the window).
  const int middle = rows / 2;
  for (int r = middle; r < middle + 60 && r < rows; r += 3) form.GridView()->Model()->File(r)->CheckState = csUserChecked;
  QTableView* grid = form.GridView();
  grid->setParent(nullptr);
  grid->resize(1900, 1060);
  grid->show();
  grid->scrollTo(form.GridView()->Model()->index(middle, FileNameColumn), QAbstractItemView::PositionAtTop);
  grid->setCurrentIndex(form.GridView()->Model()->index(middle + 2, FileNameColumn));
  grid->selectRow(middle + 2);
  QApplication::processEvents();
  const int top = grid->rowAt(0);
  int bottom = grid->rowAt(grid->viewport()->height() - 1);
  if (bottom < 0) bottom = rows - 1;
  std::vector<int> columns;
  for (int c = 0; c < DupGridColumnCount; ++c)
    if (!grid->isColumnHidden(c) && grid->columnViewportPosition(c) < grid->viewport()->width()) columns.push_back(c);
  const int roles[] = {Qt::DisplayRole,    Qt::FontRole,       Qt::TextAlignmentRole,
                       Qt::ForegroundRole, Qt::CheckStateRole, Qt::DecorationRole,
                       Qt::BackgroundRole, TDupGridModel::FileRole};
  const QAbstractItemModel* model = form.GridView()->Model();
  long cells = 0;
  const Figure screen = Measure(runs * 10, [] {}, [&] {
    cells = 0;
    for (int r = top; r <= bottom; ++r)
      for (int c : columns) {
        const QModelIndex index = model->index(r, c);
        (void)model->flags(index);
        for (int role : roles) cells += model->data(index, role).isValid();
      }
  });
  std::printf("cells of one screen (%d rows x %zu columns, %zu roles): %.3f ms CPU, %.3f ms wall\n",
              bottom - top + 1, columns.size(), std::size(roles), screen.cpu * 1e3, screen.wall * 1e3);

  // Paint: the viewport into an image, as the window system would ask for it.
  QImage image(grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  auto paint = [&] { grid->viewport()->render(&image); };
  for (int i = 0; i < 3; ++i) paint();  // glyphs, icons and fonts cached
  const Figure repaint = Measure(runs * 10, [] {}, paint);
  g_allocations = 0;
  if (qEnvironmentVariableIsSet("GRID_BENCH_TRACE")) {
    void* warm[2];
    backtrace(warm, 2);  // loads the unwinder before counting
    g_trace = true;
  }
  g_counting = true;
  Marker();
  for (int i = 0; i < 10; ++i) paint();
  g_trace = false;
  Marker();
  g_counting = false;
  const long paintAllocs = g_allocations.load();
  QScrollBar* bar = grid->verticalScrollBar();
  auto scroll = [&] {
    bar->setValue(bar->value() + 1);
    paint();
  };
  for (int i = 0; i < 3; ++i) scroll();
  const Figure scrolled = Measure(runs * 10, [] {}, scroll);
  g_allocations = 0;
  g_counting = true;
  Marker();
  for (int i = 0; i < 10; ++i) scroll();
  Marker();
  g_counting = false;
  const long scrollAllocs = g_allocations.load();
  std::printf("repaint of the screen: %.3f ms CPU, %.3f ms wall; %.1f heap allocations a repaint\n",
              repaint.cpu * 1e3, repaint.wall * 1e3, paintAllocs / 10.0);
  std::printf("one row scrolled and repainted: %.3f ms CPU, %.3f ms wall; %.1f heap allocations a step\n",
              scrolled.cpu * 1e3, scrolled.wall * 1e3, scrollAllocs / 10.0);
  image.save(home.path() + "/grid.png");
  if (qEnvironmentVariableIsSet("GRID_BENCH_SHOT")) image.save(qEnvironmentVariable("GRID_BENCH_SHOT"));
  grid->setParent(&form);  // the window deletes it
  return 0;
}
