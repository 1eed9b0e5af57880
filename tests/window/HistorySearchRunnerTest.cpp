// The worker of the history search: rows arrive in batches through Take in
// the finder's order, a stop ends the worker, a new search drops the rows of
// the one it replaced, and the worker has its alternate signal stack.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

#include "FinderFixture.h"
#include "records/ThreadSignalStack.h"
#include "window/HistoryFilter.h"
#include "window/HistorySearchRunner.h"

namespace {

// The owner's side: counts notices and waits for them.
struct SOwner {
    // Guards notices, which the callback raises and TakeAll clears.
    std::mutex lock;
    std::condition_variable changed;
    int notices = 0;

    CHistorySearchRunner::Notify Notify()
    {
        return [this] {
            std::lock_guard<std::mutex> guard(lock);
            ++notices;
            changed.notify_all();
        };
    }
    // Takes until the search has finished; the rows in order.
    std::vector<std::string> TakeAll(CHistorySearchRunner& runner, size_t batch, int* takes = nullptr)
    {
        std::vector<std::string> paths;
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(lock);
                // The predicate covers a notice that came before the wait began as well as
                // spurious wakeups. The timeout makes the loop look again after 50 ms even without
                // a notice.
                changed.wait_for(guard, std::chrono::milliseconds(50), [&] { return notices > 0; });
                // Cleared before taking, not after: a notice that arrives during the inner loop
                // then stays counted and ends the next wait at once.
                notices = 0;
            }
            // Drains what is ready, up to batch rows at a time. The rows are appended before
            // bFinished is tested, because the final Take can carry rows as well.
            for (;;) {
                CHistorySearchRunner::STaken taken = runner.Take(batch);
                if (takes) ++*takes;
                for (const SHistoryRow& row : taken.rows) paths.push_back(row.strPath);
                if (taken.bFinished) return paths;
                if (!taken.bMore) break;
            }
        }
    }
};

// Searches a folder and its subfolders for *.vqa, restricted to plain files. The restriction
// matters because the fixture has a folder named x.vqa: its contents are listed, the folder itself
// is not.
CFindOptions DataFiles(const std::string& folder)
{
    CFindOptions options;
    options.strBaseFolder = folder;
    options.strFileMask = "*.vqa";
    options.bSubfolders = true;
    options.nOptions = CFindOptions::kAttributes;
    options.nAttributes = CFindOptions::kAttrFile;
    return options;
}

CHistorySearchRunner::Filter AnyFile()
{
    SHistoryCriteria criteria;
    criteria.tNow = std::time(nullptr);
    const CHistoryFilter filter(criteria);
    // Captures the filter by value, since the callable outlives this function.
    return [filter](const std::string& folder, const SFindData& entry) { return filter.Accept(folder, entry); };
}

TEST(HistorySearchRunner, RowsComeInTheFinderOrderInBatches)
{
    CFinderFixture tree;
    CHistorySearchRunner runner;
    SOwner owner;
    runner.Start(DataFiles(tree.Dir().Path()), AnyFile(), owner.Notify());
    int takes = 0;
    const std::vector<std::string> paths = owner.TakeAll(runner, 2, &takes);
    const std::string root = tree.Root();
    // Byte order within each folder, so capitals come before small letters, and a folder's
    // contents appear at the place of its name. The mask ignores case, as .VQA and .Vqa show.
    EXPECT_EQ(paths, (std::vector<std::string>{root + "A/20240305_140709_03_5.vqa",
                                               root + "A/Deep/20240101_000000_01_1.VQA", root + "Top.Vqa",
                                               root + "b/x.vqa/20231201_080000_03_2.vqa", root + "top.vqa"}));
    // Five rows in batches of two need at least three takes.
    EXPECT_GE(takes, 3);
    EXPECT_FALSE(runner.IsActive());
}

TEST(HistorySearchRunner, TheWorkerHasItsSignalStackAndFindsNamesThatBeginWithAStar)
{
    // Backup copies the operator named starting with "*", beside a data file.
    TempDir dir;
    for (const char* name : {"*backup.vqa", "**.vqa", "*.vqa", "20240305_140709_03_5.vqa", "*note.txt"})
        WriteWholeFile(dir / name, "");
    CHistorySearchRunner runner;
    SOwner owner;
    std::atomic<int> withStack{0}, withoutStack{0};
    const CHistorySearchRunner::Filter any = AnyFile();
    runner.Start(DataFiles(dir.Path()),
                 [&](const std::string& folder, const SFindData& entry) {
                     // Asked inside the filter because that runs on the worker's thread; the same
                     // call in the test body would describe the test's own thread.
                     ++(CThreadSignalStack::HasStack() ? withStack : withoutStack);
                     return any(folder, entry);
                 },
                 owner.Notify());
    const std::vector<std::string> paths = owner.TakeAll(runner, 100);
    // '*' sorts before '.', and '.' before letters, which gives this order. *note.txt fails the
    // mask before the filter is called, so the filter counts four calls, not five.
    EXPECT_EQ(paths, (std::vector<std::string>{dir / "**.vqa", dir / "*.vqa", dir / "*backup.vqa",
                                               dir / "20240305_140709_03_5.vqa"}));
    EXPECT_EQ(withStack.load(), 4);
    EXPECT_EQ(withoutStack.load(), 0);
}

TEST(HistorySearchRunner, StopEndsTheWorkerAndANewSearchDropsTheOldRows)
{
    TempDir dir;
    // 30 folders of 300 files make 9000 entries, far more than the 50 after which the search is
    // stopped.
    for (int f = 0; f < 30; ++f) {
        const std::string folder = dir / ("f" + std::to_string(f));
        mkdir(folder.c_str(), 0755);
        for (int i = 0; i < 300; ++i) WriteWholeFile(folder + "/" + std::to_string(i) + ".vqa", "");
    }
    CHistorySearchRunner runner;
    SOwner owner;
    std::atomic<int> seen{0};
    std::atomic<bool> release{false};
    SHistoryCriteria criteria;
    const CHistoryFilter filter(criteria);
    // The worker holds after 50 rows until the stop has been asked for.
    runner.Start(DataFiles(dir.Path()),
                 [&](const std::string& folder, const SFindData& entry) {
                     // Pre-increment and equality make the worker wait exactly once, on the 50th
                     // entry.
                     if (++seen == 50)
                         while (!release.load()) std::this_thread::yield();
                     return filter.Accept(folder, entry);
                 },
                 owner.Notify());
    while (seen.load() < 50) std::this_thread::yield();
    // Stop has to return without waiting for the worker, which is still spinning until release is
    // set on the next line. With that order the stop is already requested when the 50th entry goes
    // on, so a 51st is never looked at.
    runner.Stop();
    release.store(true);
    const std::vector<std::string> paths = owner.TakeAll(runner, 1000);
    EXPECT_EQ(seen.load(), 50);
    // Rows found before the stop are still delivered, including the 50th, accepted after the
    // release.
    EXPECT_EQ(paths.size(), 50u);

    // A search that replaces a running one: nothing of the first reaches the
    // owner after the second has started.
    CFinderFixture tree;
    // Both can be reset here, because TakeAll returned only after the first search had finished.
    seen = 0;
    release = false;
    runner.Start(DataFiles(dir.Path()),
                 [&](const std::string& folder, const SFindData& entry) {
                     if (++seen == 10)
                         while (!release.load()) std::this_thread::yield();
                     return filter.Accept(folder, entry);
                 },
                 owner.Notify());
    while (seen.load() < 10) std::this_thread::yield();
    // The first worker is held at its 10th entry while the second Start runs on this thread.
    // Releasing it from another thread lets Start wait for the old worker without a deadlock.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.store(true);
    });
    runner.Start(DataFiles(tree.Dir().Path()), AnyFile(), owner.Notify());
    releaser.join();
    // The fixture tree holds five data files, so a single row from the replaced search would raise
    // the count.
    EXPECT_EQ(owner.TakeAll(runner, 1000).size(), 5u);
}

TEST(HistorySearchRunner, DestroyingARunningSearchStopsAndJoinsIt)
{
    TempDir dir;
    for (int i = 0; i < 2000; ++i) WriteWholeFile(dir / (std::to_string(i) + ".vqa"), "");
    // Declared outside the inner block, so the counter outlives the runner and can be read after
    // its destruction.
    std::atomic<int> seen{0};
    {
        CHistorySearchRunner runner;
        runner.Start(DataFiles(dir.Path()),
                     [&](const std::string&, const SFindData&) {
                         ++seen;
                         // At 200 microseconds each, 2000 entries take at least 0.4 seconds, which
                         // leaves the search running when the block ends.
                         std::this_thread::sleep_for(std::chrono::microseconds(200));
                         return std::optional<SHistoryRow>();
                     },
                     nullptr);
        while (seen.load() < 5) std::this_thread::yield();
    }
    // Read after the destructor. A worker still alive would raise the count during the 20 ms
    // sleep, so an unchanged value shows that it was joined.
    const int after = seen.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(seen.load(), after);
    EXPECT_LT(after, 2000);
}

} // namespace
