// The finder over a fixture tree: names without regard to case, the three
// dates, attributes, size, recursion, results sorted by path, no loop through
// a link, a stop from another thread, and a tree deeper than any path.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <pthread.h>
#include <set>
#include <thread>

#include "FinderFixture.h"
#include "records/LogFile.h"
#include "records/OpenFileBudget.h"
#include "window/FileFinder.h"
#include "window/Path.h"

namespace {

// The tick of system_clock differs between standard libraries, so the cast fixes the unit to the
// nanoseconds that the date ranges are compared in.
FileTimeNs Ns(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// One search and its outcome. `set` fills in the ranges that the bits in nOptions switch on and
// may be null; `expected` holds paths relative to the tree's root, folders with a final "/", in
// result order.
struct SCase {
    const char* what;
    const char* mask;
    bool bSubfolders;
    u32 nOptions;
    std::function<void(CFindOptions&)> set;
    std::vector<std::string> expected;
};

class FileFinderTest : public ::testing::Test {
protected:
    // Takes the options by value because it overwrites the base folder. A new finder is made for
    // each call: FindFiles returns a running total, so a reused finder would carry over matches
    // from the search before.
    std::vector<std::string> Find(CFindOptions options)
    {
        options.strBaseFolder = m_tree.Dir().Path();
        CFileFinder finder;
        const int count = finder.FindFiles(options);
        std::vector<std::string> names;
        for (const std::string& path : finder.GetResults()) {
            EXPECT_EQ(path.rfind(m_tree.Root(), 0), 0u) << path;
            names.push_back(path.substr(m_tree.Root().size()));
        }
        EXPECT_EQ(count, int(names.size()));
        return names;
    }

    // Google Test builds a new fixture object for each test, so each one gets its own tree, and
    // the folders' own times are the moment of that making.
    CFinderFixture m_tree;
};

// The order is by byte value, not by alphabet: capitals come before small letters, so "Top.Vqa"
// stands before "b/" and "top.vqa" comes last.
TEST_F(FileFinderTest, CriteriaTableGivesTheMatchesSortedByPath)
{
    using O = CFindOptions;
    const std::vector<SCase> cases = {
        {"every name, recursive; the link is listed, not entered", "*.*", true, 0, nullptr,
         {"A/", "A/20240305_140709_03_5.vqa", "A/Deep/", "A/Deep/20240101_000000_01_1.VQA", "Top.Vqa", "b/",
          "b/note.txt", "b/x.vqa/", "b/x.vqa/20231201_080000_03_2.vqa", "loop/", "top.vqa"}},
        {"data files in any case, recursive, folders named like one too", "*.vqa", true, 0, nullptr,
         {"A/20240305_140709_03_5.vqa", "A/Deep/20240101_000000_01_1.VQA", "Top.Vqa", "b/x.vqa/",
          "b/x.vqa/20231201_080000_03_2.vqa", "top.vqa"}},
        {"files only", "*.VQA", true, O::kAttributes, [](O& o) { o.nAttributes = O::kAttrFile; },
         {"A/20240305_140709_03_5.vqa", "A/Deep/20240101_000000_01_1.VQA", "Top.Vqa",
          "b/x.vqa/20231201_080000_03_2.vqa", "top.vqa"}},
        {"folders only", "*", true, O::kAttributes, [](O& o) { o.nAttributes = O::kAttrFolder; },
         {"A/", "A/Deep/", "b/", "b/x.vqa/", "loop/"}},
        {"no recursion", "*.vqa", false, 0, nullptr, {"Top.Vqa", "top.vqa"}},
        {"? stands for one character", "?op.vqa", true, 0, nullptr, {"Top.Vqa", "top.vqa"}},
        {"modified before 2024-02-01", "*.vqa", true, O::kModified | O::kAttributes,
         [](O& o) {
             // Without the file attribute the range would be open to folders as well. A minimum of
             // 0, the epoch, leaves the lower end open.
             o.nAttributes = O::kAttrFile;
             o.ftMinModified = 0;
             o.ftMaxModified = Ns(UtcTime(2024, 2, 1));
         },
         {"A/Deep/20240101_000000_01_1.VQA", "b/x.vqa/20231201_080000_03_2.vqa"}},
        {"modified after 2024-03-05 14:07:09, the end included", "*.vqa", true, O::kModified,
         [](O& o) {
             // This is exactly the modification time the fixture gives the file in A, so the match
             // shows that the lower bound is included.
             o.ftMinModified = Ns(UtcTime(2024, 3, 5, 14, 7, 9));
             o.ftMaxModified = std::numeric_limits<FileTimeNs>::max();
         },
         // The folder named like a data file was changed when the tree was made.
         {"A/20240305_140709_03_5.vqa", "Top.Vqa", "b/x.vqa/"}},
        {"modified between 2024-01-01 and 2024-02-10, both ends included", "*.vqa", true, O::kModified,
         [](O& o) {
             // Both bounds fall on a file's exact time: the one in A/Deep on the first, top.vqa on
             // the second.
             o.ftMinModified = Ns(UtcTime(2024, 1, 1));
             o.ftMaxModified = Ns(UtcTime(2024, 2, 10));
         },
         {"A/Deep/20240101_000000_01_1.VQA", "top.vqa"}},
        {"accessed in the hour after 2023-12-01 08:00", "*.*", true, O::kAccessed,
         [](O& o) {
             // Minimum and maximum are the same instant. The fixture sets the access time one hour
             // after the modification at 08:00, so 09:00 picks that one file.
             o.ftMinAccessed = Ns(UtcTime(2023, 12, 1, 9));
             o.ftMaxAccessed = Ns(UtcTime(2023, 12, 1, 9));
         },
         {"b/x.vqa/20231201_080000_03_2.vqa"}},
        {"size 5 to 2000 bytes", "*.vqa", true, O::kSize | O::kAttributes,
         [](O& o) {
             // Restricting to files keeps b/x.vqa/ out, as the size of a folder depends on the
             // file system. top.vqa with 5 bytes and the file in A/Deep with 2000 sit on the two
             // bounds; Top.Vqa with 0 bytes drops out.
             o.nAttributes = O::kAttrFile;
             o.nMinSize = 5;
             o.nMaxSize = 2000;
         },
         {"A/20240305_140709_03_5.vqa", "A/Deep/20240101_000000_01_1.VQA", "b/x.vqa/20231201_080000_03_2.vqa",
          "top.vqa"}},
        {"created before the tree was made", "*.vqa", true, O::kCreated,
         [](O& o) {
             // The fixture backdates only access and modification times. The creation time stays
             // that of the test run, so even files modified in 2023 fall outside this range.
             o.ftMinCreated = 0;
             o.ftMaxCreated = Ns(UtcTime(2024, 12, 31));
         },
         {}},
        {"text inside files is never searched", "*.*", true, O::kText, nullptr, {}},
    };
    for (const SCase& c : cases) {
        CFindOptions options;
        options.strFileMask = c.mask;
        options.bSubfolders = c.bSubfolders;
        options.nOptions = c.nOptions;
        // A null `set` becomes an empty std::function, and calling one of those throws.
        if (c.set) c.set(options);
        EXPECT_EQ(Find(options), c.expected) << c.what;
    }
}

TEST_F(FileFinderTest, CreationTimeIsTheBirthTimeOrTheChangeTime)
{
    // Either way it lies around the fixture's making, not at the set
    // modification times.
    const FileTimeNs now = FileTimeNow();
    CFindOptions options;
    options.strFileMask = "*.vqa";
    options.bSubfolders = true;
    options.nOptions = CFindOptions::kCreated | CFindOptions::kAttributes;
    options.nAttributes = CFindOptions::kAttrFile;
    // From ten minutes before now to one second after it, in nanoseconds. The fixture was made
    // before `now` was read, so its files fall in the earlier part.
    options.ftMinCreated = now - 600'000'000'000;
    options.ftMaxCreated = now + 1'000'000'000;
    // The tree has five files that fit the mask; b/x.vqa/ fits it too but is a folder.
    EXPECT_EQ(Find(options).size(), 5u);
}

// A folder is announced on entry and then its entries follow in sorted order, with subfolders
// searched in place. An entry is reported as rejected when its name fits the mask but another
// criterion fails, so b/note.txt and the folder A are not reported at all. The folder x.vqa is
// rejected and still entered: criteria decide what is listed, not where the search goes.
TEST_F(FileFinderTest, CallbackReportsMatchesRejectionsAndFoldersAndTwoSearchesAddUp)
{
    CFileFinder finder;
    std::vector<std::string> seen;
    finder.SetCallback([&](CFileFinder& f, u32 code, const SFindData& entry) {
        // On entering a folder the path is read from the finder; the other codes take the name
        // from the entry.
        if (code == CFileFinder::kEnterFolder)
            seen.push_back("enter " + f.GetSearchingFolder().substr(m_tree.Root().size()));
        else
            seen.push_back((code == CFileFinder::kMatched ? "match " : "reject ") + entry.strName);
    });
    CFindOptions options;
    options.strBaseFolder = m_tree.Dir().Path();
    options.strFileMask = "*.vqa";
    options.bSubfolders = true;
    options.nOptions = CFindOptions::kSize;
    options.nMinSize = 1;
    options.nMaxSize = 100;
    EXPECT_EQ(finder.FindFiles(options), 3);
    const std::vector<std::string> expected = {
        "enter ", "enter A/", "match 20240305_140709_03_5.vqa", "enter A/Deep/", "reject 20240101_000000_01_1.VQA",
        "reject Top.Vqa", "enter b/", "reject x.vqa", "enter b/x.vqa/", "match 20231201_080000_03_2.vqa",
        "match top.vqa"};
    EXPECT_EQ(seen, expected);
    // Results are kept between searches and the return value is their total, so the same three
    // matches again make 6. `seen` is compared before this call because the callback would append
    // to it again.
    EXPECT_EQ(finder.FindFiles(options), 6);
    finder.RemoveAll();
    EXPECT_EQ(finder.GetFileCount(), 0);
}

TEST_F(FileFinderTest, MissingFolderGivesNothing)
{
    CFileFinder finder;
    CFindOptions options;
    options.strBaseFolder = m_tree.Dir() / "nowhere";
    EXPECT_EQ(finder.FindFiles(options), 0);
}

// The stop comes from the callback while the search is one level down in A. Neither the content of
// Deep nor the entries left in the root, such as Top.Vqa, may be reported after it.
TEST_F(FileFinderTest, StopInsideASubfolderEndsTheWholeSearch)
{
    CFileFinder finder;
    std::vector<std::string> seen;
    finder.SetCallback([&](CFileFinder& f, u32 code, const SFindData& entry) {
        if (code == CFileFinder::kEnterFolder) return;
        seen.push_back(entry.strName);
        if (entry.strName == "Deep") f.StopSearch();
    });
    CFindOptions options;
    options.strBaseFolder = m_tree.Dir().Path();
    options.bSubfolders = true;
    finder.FindFiles(options);
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "20240305_140709_03_5.vqa", "Deep"}));
}

// A chain of nested folders "d" under a folder "top", with an empty file
// "at<n>.vqa" in the folder n levels down for each n asked for. Made and
// removed level by level from open folders: the deep paths are too long to
// name whole.
class CFolderChain {
public:
    // Each level is made and opened relative to the descriptor of the level above, so no long path
    // is ever passed to the system. The index in m_fds is the depth, with the top folder at 0.
    CFolderChain(const std::string& top, int depth, std::set<int> filesAt) : m_filesAt(std::move(filesAt))
    {
        mkdir(top.c_str(), 0755);
        m_fds.push_back(open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A failed open puts a negative descriptor at the back, which ends the loop; the
        // destructor skips such an entry.
        for (int n = 1; n <= depth && m_fds.back() >= 0; ++n) {
            mkdirat(m_fds.back(), "d", 0755);
            m_fds.push_back(openat(m_fds.back(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (m_fds.back() >= 0 && m_filesAt.count(n))
                close(openat(m_fds.back(), FileName(n).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        }
    }
    ~CFolderChain()
    {
        // Goes from the deepest level up, since a folder can only be removed once it is empty. The
        // decrement inside the condition lets the unsigned counter reach 0 without wrapping in the
        // body.
        for (size_t n = m_fds.size(); n-- > 0;) {
            if (m_fds[n] < 0) continue;
            if (m_filesAt.count(int(n))) unlinkat(m_fds[n], FileName(int(n)).c_str(), 0);
            close(m_fds[n]);
            // Each level is removed by its name "d" in its parent. The top folder has no parent
            // here and stays in place.
            if (n > 0 && m_fds[n - 1] >= 0) unlinkat(m_fds[n - 1], "d", AT_REMOVEDIR);
        }
    }
    // A copy would close the same descriptors a second time.
    CFolderChain(const CFolderChain&) = delete;
    CFolderChain& operator=(const CFolderChain&) = delete;

    static std::string FileName(int n) { return "at" + std::to_string(n) + ".vqa"; }

private:
    std::set<int> m_filesAt;
    // The top folder and every level below it, held open.
    std::vector<int> m_fds;
};

// Runs `work` on a thread with a stack of `bytes`.
void OnSmallStack(size_t bytes, std::function<void()> work)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    // The thread gets the address of the parameter `work`, which stays valid because this function
    // joins the thread before it returns.
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      (*static_cast<std::function<void()>*>(arg))();
                      return nullptr;
                  },
                  &work),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(FileFinderDepth, ATreeDeeperThanTheLimitIsSearchedDownToItOnASmallStack)
{
    // As many open folders as the station allows itself.
    COpenFileBudget::RaiseSoftLimit();
    // Declared before the chain and so destroyed after it: the chain must first take down the
    // levels whose paths are too long to name.
    TempDir dir;
    CLogFile::Instance().Init(dir / "log_");
    const int limit = CFileFinder::kMaxDepth;
    // Files at level 1 and at the limit must be found, those one level below it and at the very
    // bottom must not. The chain holds 2001 descriptors open, which is why the soft limit is
    // raised first.
    const CFolderChain chain(dir / "top", 2000, {1, limit, limit + 1, 2000});
    CFileFinder finder;
    int folders = 0;
    // The comparison adds 1 for a folder entry and 0 otherwise. A plain int is enough although the
    // search runs on another thread, since it is read only after the join.
    finder.SetCallback([&](CFileFinder&, u32 code, const SFindData&) { folders += code == CFileFinder::kEnterFolder; });
    CFindOptions options;
    options.strBaseFolder = dir / "top";
    options.strFileMask = "*.vqa";
    options.bSubfolders = true;
    // A stack far too small for a call per folder level.
    OnSmallStack(128 * 1024, [&] { finder.FindFiles(options); });

    // Spells out the path of the last level searched, the top folder followed by one "d/" for each
    // level.
    std::string deepest = dir / "top/";
    for (int n = 1; n <= limit; ++n) deepest += "d/";
    ASSERT_EQ(finder.GetFileCount(), 2);
    EXPECT_EQ(finder.GetResults()[0], dir / "top/d/at1.vqa");
    EXPECT_EQ(finder.GetResults()[1], deepest + CFolderChain::FileName(limit));
    // Levels 1 to the limit, plus the top folder as level 0.
    EXPECT_EQ(folders, limit + 1);
    EXPECT_EQ(finder.GetSearchingFolder(), dir / "top/");
    // The log counts one folder, not the whole rest of the chain: the first folder past the limit
    // is not entered, so the ones beneath it are never met.
    const std::string log = ReadWholeFile(CLogFile::Instance().CurrentFileName());
    EXPECT_NE(log.find("1 folder(s) more than " + std::to_string(limit) + " levels deep not searched, the first " +
                       deepest + "d/"),
              std::string::npos)
        << log;
    // The log is shared by the whole test program and its file lies in `dir`, which is about to
    // go, so it is initialised again here.
    CLogFile::Instance().Init("");
}

// The two threads take turns so that the outcome is exact. The callback holds the search at entry
// 100; the main thread waits for that count, stops the finder and only then lets the callback go
// on. Setting `stopped` before StopSearch would let further entries through, and stopping before
// entry 100 could come ahead of the search itself.
TEST(FileFinderStop, AStopFromAnotherThreadEndsASearchOfAManyFileTree)
{
    TempDir dir;
    for (int f = 0; f < 20; ++f) {
        const std::string folder = dir / ("f" + std::to_string(f));
        mkdir(folder.c_str(), 0755);
        for (int i = 0; i < 200; ++i) WriteWholeFile(folder + "/" + std::to_string(i) + ".vqa", "");
    }
    CFileFinder finder;
    std::atomic<int> entries{0};
    std::atomic<bool> stopped{false};
    finder.SetCallback([&](CFileFinder&, u32 code, const SFindData&) {
        if (code == CFileFinder::kEnterFolder) return;
        // Wait for the stop after the first hundred entries.
        if (++entries == 100)
            while (!stopped.load()) std::this_thread::yield();
    });
    CFindOptions options;
    options.strBaseFolder = dir.Path();
    options.bSubfolders = true;
    std::thread worker([&] { finder.FindFiles(options); });
    while (entries.load() < 100) std::this_thread::yield();
    finder.StopSearch();
    stopped.store(true);
    worker.join();
    // The stop takes effect before the next entry, so the count stays at exactly 100.
    EXPECT_EQ(entries.load(), 100);
    // 20 folders with 200 files each make 20 * 201 = 4020 entries, the result of a search that ran
    // to its end.
    EXPECT_LT(finder.GetFileCount(), 20 * 201);
}

// "*.*" and an empty mask accept every name, even one without a dot. "a*b*c" on "aXXbYYbc" needs a
// matcher that can go back: the second '*' has to stretch over "YYb" before the final 'c' fits.
TEST(FileFinderMask, WildcardsMatchWithoutRegardToCase)
{
    struct {
        const char* mask;
        const char* name;
        bool match;
    } const cases[] = {
        {"*.*", "noext", true},         {"", "anything", true},        {"*.vqa", "A.VQA", true},
        {"*.vqa", "a.vqa.bak", false},  {"*.vqa", ".vqa", true},       {"20*_03_?.vqa", "20240305_140709_03_5.vqa", true},
        {"20*_03_?.vqa", "20240305_140709_04_5.vqa", false},           {"a*b*c", "aXXbYYbc", true},
        {"a*b*c", "aXXbYYbcd", false},  {"?", "", false},              {"*", "", true},
        // A '*' of the mask stays a wildcard where the name holds a '*'.
        {"*.vqa", "*x.vqa", true},      {"*.vqa", "**.vqa", true},     {"*.vqa", "*.vqa", true},
        {"a*", "a*b", true},            {"*b", "*a*b", true},          {"*?", "*", true},
        {"*x.vqa", "*.vqa", false},     {"?*", "*", true},             {"**", "", true},
        {"*.vqa", "*.vqb", false},      {"a*a", "a*", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CFileFinder::MatchMask(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

// The location keeps its final slash and the extension its dot, so location and file name joined
// give the path again. Quotes around a path are dropped. AddSlash leaves an empty path empty, as a
// slash there would turn it into the root folder.
TEST(PathHelper, SplitsAFoundPath)
{
    const CPath path("/data/20240305_140709_01_3.vqa");
    EXPECT_EQ(path.GetFileName(), "20240305_140709_01_3.vqa");
    EXPECT_EQ(path.GetExtension(), ".vqa");
    EXPECT_EQ(path.GetLocation(), "/data/");
    EXPECT_FALSE(path.IsRelative());
    const CPath bare("name");
    EXPECT_EQ(bare.GetFileName(), "name");
    EXPECT_EQ(bare.GetExtension(), "");
    EXPECT_EQ(bare.GetLocation(), "");
    EXPECT_TRUE(bare.IsRelative());
    EXPECT_EQ(CPath("\"/a b/c.d.vqa\"").GetFileName(), "c.d.vqa");
    EXPECT_EQ(AddSlash(""), "");
    EXPECT_EQ(AddSlash("/data"), "/data/");
    EXPECT_EQ(AddSlash("/data/"), "/data/");
}

} // namespace
