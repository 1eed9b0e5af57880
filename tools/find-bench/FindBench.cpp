// Speed of the history search.
//   find_bench [rounds]
// Makes (once) a tree of 100,000 data files and 10,000 other files under
// $ZOR_BENCH_DIR (default $TMPDIR or /tmp)/find-bench-tree: 10 lines, 10
// folders each of 1,000 data files, and one of other files per line. Then:
//  1. the pane's search (files named *.vqa in any case, recursive, files
//     only, with the pane's own test of each file) against
//     `find TREE -type f -iname '*.vqa'`, taking turns, each `rounds` times
//     (default 5), on a warm page cache;
//  2. the whole pane on the offscreen platform filling its result list,
//     while a 5 ms timer measures the longest wait of the event loop.
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "window/FileFinder.h"
#include "window/HistoryFilter.h"
#include "window/qt/DockFindDlg.h"
#include "window/qt/FindSortListCtrl.h"

namespace {

constexpr int kLines = 10;
constexpr int kFoldersPerLine = 10;
constexpr int kFilesPerFolder = 1000;
constexpr int kDataFiles = kLines * kFoldersPerLine * kFilesPerFolder;

std::string BenchDir()
{
    if (const char* dir = std::getenv("ZOR_BENCH_DIR"); dir && *dir) return dir;
    if (const char* dir = std::getenv("TMPDIR"); dir && *dir) return dir;
    return "/tmp";
}

void Touch(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

// The tree, made once; a marker says it is complete.
std::string MakeTree()
{
    const std::string root = BenchDir() + "/find-bench-tree";
    const std::string marker = root + "/.complete";
    struct stat st {};
    if (::stat(marker.c_str(), &st) == 0) return root;
    std::printf("making %d data files under %s ...\n", kDataFiles, root.c_str());
    ::mkdir(root.c_str(), 0755);
    for (int line = 0; line < kLines; ++line) {
        const std::string lineDir = root + "/_COM" + std::to_string(line + 1);
        ::mkdir(lineDir.c_str(), 0755);
        ::mkdir((lineDir + "/sys").c_str(), 0755);
        for (int i = 0; i < kFilesPerFolder; ++i) Touch(lineDir + "/sys/Chl_1_0_" + std::to_string(i) + ".bak");
        for (int f = 0; f < kFoldersPerLine; ++f) {
            const std::string folder = lineDir + "/data" + std::to_string(f);
            ::mkdir(folder.c_str(), 0755);
            for (int i = 0; i < kFilesPerFolder; ++i) {
                char name[64];
                std::snprintf(name, sizeof(name), "/2024%02d%02d_%06d_%02d_%d.%s", 1 + f, 1 + i % 28, i,
                              1 + i % 20, 1 + i % 8, i % 2 ? "vqa" : "VQA");
                Touch(folder + name);
            }
        }
    }
    Touch(marker);
    return root;
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

int RunFinder(const std::string& root)
{
    CFindOptions options;
    options.strBaseFolder = root;
    options.strFileMask = "*.vqa";
    options.bSubfolders = true;
    options.nOptions = CFindOptions::kAttributes;
    options.nAttributes = CFindOptions::kAttrFile;
    SHistoryCriteria criteria;
    criteria.tNow = std::time(nullptr);
    const CHistoryFilter filter(criteria);
    CFileFinder finder;
    int rows = 0;
    finder.SetCallback([&](CFileFinder& f, u32 code, const SFindData& entry) {
        if (code == CFileFinder::kMatched && filter.Accept(f.GetSearchingFolder(), entry)) ++rows;
    });
    finder.FindFiles(options);
    return rows;
}

int RunFind(const std::string& root)
{
    const std::string command = "find '" + root + "' -type f -iname '*.vqa'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    int lines = 0;
    char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        lines += int(std::count(buffer, buffer + got, '\n'));
    ::pclose(pipe);
    return lines;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string root = MakeTree();
    RunFind(root); // warms the page cache

    std::vector<double> finder, find;
    int finderRows = 0, findRows = 0;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        finderRows = RunFinder(root);
        finder.push_back(Seconds(std::chrono::steady_clock::now() - t0));
        t0 = std::chrono::steady_clock::now();
        findRows = RunFind(root);
        find.push_back(Seconds(std::chrono::steady_clock::now() - t0));
    }
    std::printf("search of %d data files, %d rounds each, taking turns:\n", kDataFiles, rounds);
    std::printf("  history finder: median %.3f s, best %.3f s (%d rows)\n", Median(finder),
                *std::min_element(finder.begin(), finder.end()), finderRows);
    std::printf("  find -type f -iname '*.vqa': median %.3f s, best %.3f s (%d lines)\n", Median(find),
                *std::min_element(find.begin(), find.end()), findRows);

    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* pane = new CDockFindDlg(&window);
    auto* list = new CFindSortListCtrl(&window);
    layout->addWidget(pane);
    layout->addWidget(list, 1);
    pane->SetResultList(list);
    int statusTexts = 0;
    pane->SetStatusSink([&](const QString&) { ++statusTexts; });
    pane->findChild<QLineEdit*>(QStringLiteral("folder"))->setText(QString::fromStdString(root));
    window.resize(1280, 800);
    window.show();
    list->InitColumns();
    // The window's first paints (fonts, caches) are not the search's.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 50);

    double worstStall = 0, worstCpu = 0;
    for (int r = 0; r < 3; ++r) {
        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        // The window thread's own processor time within the longest wait: on
        // a loaded machine the rest is time the thread was not scheduled.
        double lastCpu = ThreadCpuMs(), longestCpu = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const double cpu = ThreadCpuMs();
            if (now - last > longest) {
                longest = now - last;
                longestCpu = cpu - lastCpu;
            }
            last = now;
            lastCpu = cpu;
        });
        tick.start(5);
        QTimer::singleShot(0, [&] {
            clock.start();
            pane->OnSearch();
        });
        // The list's visible rows are painted again as they would be while
        // the operator scrolls through them.
        QTimer repaint;
        QObject::connect(&repaint, &QTimer::timeout, [&] { list->viewport()->update(); });
        repaint.start(40);
        while (!clock.isValid() || pane->IsSearching()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double total = double(clock.nsecsElapsed()) / 1e9;
        tick.stop();
        repaint.stop();
        // The wait beyond the timer's own 5 ms.
        const double stall = std::max(0.0, double(longest) / 1e6 - 5.0);
        worstStall = std::max(worstStall, stall);
        std::printf("window search %d: %d rows in %.3f s, longest event-loop wait %.1f ms beyond the 5 ms tick "
                    "(the window thread ran %.1f ms of it)\n",
                    r + 1, list->GetItemCount(), total, stall, longestCpu);
        worstCpu = std::max(worstCpu, longestCpu);
    }
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("longest event-loop wait over all runs: %.1f ms (limit 50 ms): %s; most processor time of the "
                "window thread within one wait: %.1f ms; load average %.1f on %ld processors\n",
                worstStall, worstStall <= 50.0 ? "ok" : "TOO LONG", worstCpu, load[0], sysconf(_SC_NPROCESSORS_ONLN));
    return worstStall <= 50.0 ? 0 : 1;
}
