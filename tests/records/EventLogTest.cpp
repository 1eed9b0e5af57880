/*
 * Drives the event log through its shared instance and checks what one event leads to: the text
 * made from the message table, the record in the day's file and the call to the event sink. The
 * fixture puts the application folder into a temporary directory and installs a manual clock, so
 * file names and time stamps are fixed values. Log, clock, folder and string source outlive a
 * test, so teardown has to put them back. A test that changes the string source loads the message
 * table again before it looks at texts. The format checks call a static function and need none of
 * this state.
 */
#include <climits>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

#include "records/AppPaths.h"
#include "records/Clock.h"
#include "records/EventLog.h"
#include "records/ResString.h"
#include "tests/support/TempDir.h"

using namespace std::chrono;

namespace {

// The fields are taken as UTC: At(2024, 3, 5, 14, 3, 9) is the instant the records show as
// 2024.03.05 14:03:09.
system_clock::time_point At(int y, unsigned mo, unsigned d, int h, int mi, int s)
{
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

struct SeenEvent {
    u64 time;
    u32 code;
    std::string text;
    // Compares time, code and text together, so a single EXPECT_EQ covers a whole sink call.
    bool operator==(const SeenEvent&) const = default;
};

// Keeps the sink calls in the order they arrive. It has no lock, so it fits tests that log from
// one thread; the test with many threads sets no sink.
class RecordingSink : public IEventSink {
public:
    void AddLogItem(u64 time, u32 code, const std::string& text) override { events.push_back({time, code, text}); }
    std::vector<SeenEvent> events;
};

class EventLogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The string source is unset here, so the table loaded below holds the built-in texts that
        // the tests expect.
        AppPaths::SetAppFolder(dir.Path());
        Clock::Install(&clock);
        log.LoadMessageTable();
    }
    void TearDown() override
    {
        // A sink is a local of the test body and is gone by now, so the log has to drop its
        // pointer before anything else is logged.
        log.SetEventSink(nullptr);
        log.FreeMessageTable();
        SetResStringSource(nullptr);
        // The clock is a member of this fixture; it must be uninstalled before the fixture is
        // destroyed.
        Clock::Install(nullptr);
        AppPaths::SetAppFolder("");
    }
    // The date has the form YYYYMMDD, as in 20240305, and names one day's file.
    std::string LogOf(const char* date) { return ReadWholeFile(dir / (std::string("Log/RQ5_Log_") + date + ".log")); }

    TempDir dir;
    CManualClock clock{At(2024, 3, 5, 14, 3, 9)};
    // The one shared instance, not a fresh log: what a test leaves set in it would reach the next
    // test.
    CEventLog& log = CEventLog::Instance();
};

} // namespace

TEST_F(EventLogTest, EveryCodeGivesItsTextWithLineUnitAndChannel)
{
    struct Case {
        u32 code;
        // Line, unit and channel, in the order the text takes them. The unit is padded to three
        // digits, so 3, 1, 2 reads COM3, 001 and 2. A text with fewer conversions leaves the rest
        // unused: evSearch with 3, 7, 9 shows just the 3.
        int a, b, c;
        const char* text;
    };
    const Case cases[] = {
        {evFinish, 3, 1, 2, "COM3 第001单元通道2 完成测试"},
        {evUserStop, 1, 12, 8, "COM1 第012单元通道8 用户停止"},
        {evForceClose, 1, 2, 3, "未停止测试时，强制关闭程序"},
        {evJump, 4, 100, 1, "COM4 第100单元通道1 跳转"},
        {evSafetyStop, 2, 5, 6, "COM2 第005单元通道6 安全停止"},
        {evResume, 2, 5, 7, "COM2 第005单元通道7 接续"},
        {evStepReset, 2, 5, 1, "COM2 第005单元通道1 工步重置"},
        {evStartOk, 10, 255, 8, "COM10 第255单元通道8 启动成功"},
        {evRestart, 3, 2, 4, "COM3 第002单元通道4 重启动"},
        {evSearch, 3, 7, 9, "COM3查找联机测试仪"},
        {evCommError, 5, 2, 2, "COM5 第002单元 串口通道出错，确认连接或测试仪是否关闭"},
        {evPowerFail, 1, 2, 3, "上次运行时计算机突然断电"},
        {evCreateVqaFail, 6, 3, 5, "COM6 第003单元通道5创建VQA文件失败，通道将被停止"},
        {evDiskFull, 7, 1, 2, "COM7 第001单元通道2 磁盘已满，记录丢失"},
        {evStatusLost, 7, 4, 0, "COM7 第004单元 状态文件损坏，测试已停止"},
        {evStatusNotSaved, 7, 4, 3, "COM7 第004单元通道3 状态文件无法保存，通道未启动"},
        {0x77, 1, 2, 3, "未定义错误事件"},
        {0, 1, 2, 3, "未定义错误事件"},
        {evFinish, INT_MIN, -1, INT_MAX, "COM-2147483648 第-01单元通道2147483647 完成测试"},
    };
    // The last row tries the ends of int: INT_MIN takes 11 characters, and -1 fills the width of
    // three as -01, so the numbers have to stay signed and get enough room.
    for (const Case& c : cases) EXPECT_EQ(log.MakeMessageText(c.code, c.a, c.b, c.c), c.text) << "code " << c.code;
}

TEST_F(EventLogTest, WithoutTheTableEveryCodeIsUndefined)
{
    // Teardown frees the table once more, so this test also relies on a second free being
    // accepted.
    log.FreeMessageTable();
    EXPECT_EQ(log.MakeMessageText(evSearch, 3, 0, 0), "未定义错误事件");
}

TEST_F(EventLogTest, RecordsCarryTimeCodeAndTextAndEachFollowingOneStartsWithATab)
{
    RecordingSink sink;
    log.SetEventSink(&sink);
    log.AddMessage(evSearch, 3);
    log.AddMessage(evPowerFail);
    // Moves the stamp from 14:03:09 to 14:03:11 for the records that follow without a time of
    // their own.
    clock.Advance(seconds(2));
    log.AddMessage(evCommError, 3, 1, 1);
    // A code without a text still keeps its number: the record shows 00000077 beside the text for
    // undefined events.
    log.AddMessage(0x77, 1, 2, 3);
    // A given time is written as given; the file is still the day's of now.
    log.AddMessage(evJump, 1, 2, 3, static_cast<u64>(system_clock::to_time_t(At(2023, 1, 2, 3, 4, 5))));

    // A record is the stamp, the code as eight hexadecimal digits and the text, with two spaces
    // between them, then a line feed and a tab. The tab is written with the record it ends, so the
    // file closes with one that waits for the next record.
    EXPECT_EQ(LogOf("20240305"),
              "2024.03.05 14:03:09  00000010  COM3查找联机测试仪\n\t"
              "2024.03.05 14:03:09  10000000  上次运行时计算机突然断电\n\t"
              "2024.03.05 14:03:11  00000020  COM3 第001单元 串口通道出错，确认连接或测试仪是否关闭\n\t"
              "2024.03.05 14:03:11  00000077  未定义错误事件\n\t"
              "2023.01.02 03:04:05  00000004  COM1 第002单元通道3 跳转\n\t");

    // The sink gets the time as whole seconds since 1970, not as the formatted stamp.
    const u64 first = static_cast<u64>(system_clock::to_time_t(At(2024, 3, 5, 14, 3, 9)));
    ASSERT_EQ(sink.events.size(), 5u);
    EXPECT_EQ(sink.events[0], (SeenEvent{first, evSearch, "COM3查找联机测试仪"}));
    // Index 3 is the event with code 0x77, logged after the clock moved, hence two seconds later.
    EXPECT_EQ(sink.events[3], (SeenEvent{first + 2, 0x77, "未定义错误事件"}));

    log.SetEventSink(nullptr);
    log.AddMessage(evSearch, 1);
    EXPECT_EQ(sink.events.size(), 5u);
}

TEST_F(EventLogTest, EventsEitherSideOfMidnightGoToTheFilesOfTheirDays)
{
    clock.Set(At(2026, 12, 31, 23, 59, 59));
    log.AddMessage(evSearch, 1);
    // One second takes 23:59:59 to midnight, so day, month and year change at once.
    clock.Advance(seconds(1));
    log.AddMessage(evSearch, 2);
    // A month without events: the next one still goes to its own day's file.
    clock.Advance(days(31) + hours(5));
    // The clock stood at 2027.01.01 00:00:00; 31 days and 5 hours later it is 2027.02.01 05:00:00.
    log.AddMessage(evSearch, 3);

    // The files begin with a stamp and no tab, since the tab that precedes a record belongs to the
    // one before it in the same file.
    EXPECT_EQ(LogOf("20261231"), "2026.12.31 23:59:59  00000010  COM1查找联机测试仪\n\t");
    EXPECT_EQ(LogOf("20270101"), "2027.01.01 00:00:00  00000010  COM2查找联机测试仪\n\t");
    EXPECT_EQ(LogOf("20270201"), "2027.02.01 05:00:00  00000010  COM3查找联机测试仪\n\t");
}

TEST_F(EventLogTest, AnEarlierFileIsAppendedToAndARemovedFolderIsMadeAgain)
{
    // Nothing has been logged yet, so the folder for the earlier file is made here.
    ASSERT_TRUE(AppPaths::MakeFolders(dir / "Log"));
    WriteWholeFile(dir / "Log/RQ5_Log_20240305.log", "earlier\n\t");
    log.AddMessage(evSearch, 1);
    EXPECT_EQ(LogOf("20240305"), "earlier\n\t2024.03.05 14:03:09  00000010  COM1查找联机测试仪\n\t");

    // The folder goes while the log is in use. A file handle held open from the first event would
    // write the next record into the deleted file.
    std::filesystem::remove_all(dir / "Log");
    log.AddMessage(evSearch, 2);
    EXPECT_EQ(LogOf("20240305"), "2024.03.05 14:03:09  00000010  COM2查找联机测试仪\n\t");
}

TEST_F(EventLogTest, AnUnwritableFolderLosesTheRecordButThePaneStillShowsIt)
{
    // A plain file stands where the folder should be, so no Log folder can be made below it,
    // whatever rights the test runs with.
    WriteWholeFile(dir / "not-a-folder", "");
    AppPaths::SetAppFolder(dir / "not-a-folder");
    RecordingSink sink;
    log.SetEventSink(&sink);
    log.AddMessage(evSearch, 4);
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].text, "COM4查找联机测试仪");
}

TEST_F(EventLogTest, AnEventThatNamesAFileHoldsItsPathWhole)
{
    RecordingSink sink;
    log.SetEventSink(&sink);
    const std::string saved = "/数据/导出/cell_B7_01_1_20240305_140309.xlsx";
    log.AddTextMessage(evWorkbookRenamed, 3, 1, 2, saved);
    const std::string text = "COM3 第001单元通道2 导出Excel：同名文件已存在，工作簿另存为 " + saved;
    EXPECT_EQ(LogOf("20240305"), "2024.03.05 14:03:09  10000010  " + text + "\n\t");
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].text, text);
    // However long the path, the operator reads all of it.
    const std::string deep = "/" + std::string(300, 'd') + "/book_20240305_140309.xlsx";
    // The path has 327 bytes, far beyond the 99 that an event's own text may take, so a cut of the
    // finished message would show.
    EXPECT_EQ(log.MakeMessageText(evWorkbookRenamed, 3, 1, 2, deep),
              "COM3 第001单元通道2 导出Excel：同名文件已存在，工作簿另存为 " + deep);
}

// The cause is put in whole; a language's text that leaves it out would not
// say why the test stopped, and the built-in text stands in.
TEST_F(EventLogTest, ARefusedRestartNamesItsChannelAndCause)
{
    const std::string cause = "磁盘已满";
    const std::string text = "COM7 第002单元通道3 重启后测试未能接续，通道已停止：" + cause;
    log.AddTextMessage(evRestartRefused, 7, 2, 3, cause);
    EXPECT_EQ(LogOf("20240305"), "2024.03.05 14:03:09  10000011  " + text + "\n\t");
    SetResStringSource([](u32 id) -> std::optional<std::string> {
        // Takes the three numbers but has no %s for the cause, which makes it unfit for an event
        // that carries a string.
        if (id == 521) return "COM%d unit %03d ch %d: not carried on";
        return std::nullopt;
    });
    // Texts come from the loaded table, so without this call the check below would see the earlier
    // table and prove nothing.
    log.LoadMessageTable();
    EXPECT_EQ(log.MakeMessageText(evRestartRefused, 7, 2, 3, cause), text);
}

TEST(EventFormat, OnlyUpToThreePlainIntegerConversionsAreAccepted)
{
    // The arguments are three ints. A fourth conversion or an asterisk would read an argument that
    // was not passed, and %ld, %f or %s would read one of another type. A doubled percent sign
    // takes no argument, so "100%% done %d" counts as one conversion.
    const std::pair<const char*, bool> cases[] = {
        {"COM%d 第%03d单元通道%d 完成测试", true},
        {"plain text", true},
        {"", true},
        {"100%% done %d", true},
        {"%-5x %+i %#o", true},
        {"%.3u %hd %hhX %c", false}, // four
        {"%.3u %hd %hhX", true},
        {"%d%d%d%d", false},
        {"COM%s", false},
        {"%ld", false},
        {"%lld", false},
        {"%n", false},
        {"%*d", false},
        {"%1$d", false},
        {"%f", false},
        {"%p", false},
        {"ends in %", false},
        {"%5", false},
    };
    for (const auto& [text, safe] : cases) EXPECT_EQ(CEventLog::IsSafeFormat(text), safe) << text;
}

TEST(EventFormat, TheTextOfAFileEventHoldsOnePlainStringConversionForIt)
{
    // The string may stand before, between or after the numbers, but once and in the bare form %s:
    // a width or precision would pad or cut the file name. "%%s" is a percent sign followed by a
    // letter, so it holds no string at all.
    const std::pair<const char*, bool> cases[] = {
        {"COM%d 第%03d单元通道%d 另存为 %s", true},
        {"%s: COM%d unit %d ch %d", true},
        {"%d%d%s%d", true},
        {"COM%d 第%03d单元通道%d 另存为", false}, // says not which file
        {"%s %s", false},
        {"%%s", false},
        {"%-5s", false},
        {"%ls", false},
        {"%.3s", false},
        {"%s%d%d%d%d", false},
    };
    for (const auto& [text, safe] : cases) EXPECT_EQ(CEventLog::IsSafeFormat(text, true), safe) << text;
    EXPECT_FALSE(CEventLog::IsSafeFormat("COM%d %s")) << "only a file event has a string";
}

TEST_F(EventLogTest, ALanguageTextThatIsNoSafeFormatFallsBackToTheBuiltInText)
{
    SetResStringSource([](u32 id) -> std::optional<std::string> {
        switch (id) {
        case 500: return "Line %d unit %03d channel %d finished";
        // Would read a number as a string pointer, so the built-in text is used for evUserStop.
        case 501: return "COM%s stopped";
        case 509: return "%d %d %d %d";
        case 503: return std::string(120, 'x') + "%d";
        case 504: {
            std::string text;
            // Sixty characters of two bytes in the code page make 120 bytes, over the limit of 99.
            for (int i = 0; i < 60; ++i) text += "测";
            return text + "%d";
        }
        // A text that is absent is treated differently from one that is refused: it turns out
        // empty and the built-in text does not step in.
        default: return std::nullopt;
        }
    });
    log.LoadMessageTable();
    EXPECT_EQ(log.MakeMessageText(evFinish, 3, 1, 2), "Line 3 unit 001 channel 2 finished");
    EXPECT_EQ(log.MakeMessageText(evUserStop, 3, 1, 2), "COM3 第001单元通道2 用户停止");
    EXPECT_EQ(log.MakeMessageText(evSearch, 3, 1, 2), "COM3查找联机测试仪");
    // Long texts are cut to 99 bytes of the code page, on a character boundary.
    EXPECT_EQ(log.MakeMessageText(evJump, 3, 1, 2), std::string(99, 'x'));
    std::string cut;
    // 49 characters take 98 bytes; the 50th would end at byte 100, so it is dropped whole and not
    // split.
    for (int i = 0; i < 49; ++i) cut += "测";
    EXPECT_EQ(log.MakeMessageText(evSafetyStop, 3, 1, 2), cut);
    // A language library without the text gives an empty one, as before.
    EXPECT_EQ(log.MakeMessageText(evResume, 3, 1, 2), "");
}

TEST_F(EventLogTest, ALanguageMayPutTheFileAnywhereButMayNotLeaveItOut)
{
    const std::string file = "/books/cell_20240305_140309.xlsx";
    struct Case {
        const char* text; // of the language library
        std::string shown;
    };
    std::string cut;
    for (int i = 0; i < 49; ++i) cut += "测";
    // The last two kinds of row matter most: a text without %s or with two of them gives way to
    // the built-in one, while "%s%d" is accepted and uses just the first number, 3.
    const Case cases[] = {
        {"COM%d unit %03d ch %d: saved as %s", "COM3 unit 001 ch 2: saved as " + file},
        {"%s (COM%d unit %d ch %d)", file + " (COM3 unit 1 ch 2)"},
        {"COM%d unit %d %s ch %d", "COM3 unit 1 " + file + " ch 2"},
        {"COM%d unit %03d ch %d: saved elsewhere", "COM3 第001单元通道2 导出Excel：同名文件已存在，工作簿另存为 " + file},
        {"COM%d %s %s", "COM3 第001单元通道2 导出Excel：同名文件已存在，工作簿另存为 " + file},
        {"%s%d", file + "3"},
    };
    for (const Case& c : cases) {
        SetResStringSource([&c](u32 id) -> std::optional<std::string> {
            if (id == 520) return c.text;
            return std::nullopt;
        });
        log.LoadMessageTable();
        EXPECT_EQ(log.MakeMessageText(evWorkbookRenamed, 3, 1, 2, file), c.shown) << c.text;
    }
    // The text around the file is cut to the limit of every event text; the
    // file never.
    for (const std::string& text : {std::string(120, 'x') + "%s" + std::string(20, 'y'), cut + "测%s"}) {
        // The source refers to the loop's own text, so it may be called just while that text
        // lives: the table is loaded at once, and teardown clears the source without loading
        // again.
        SetResStringSource([&text](u32 id) -> std::optional<std::string> {
            if (id == 520) return text;
            return std::nullopt;
        });
        log.LoadMessageTable();
        const std::string shown = log.MakeMessageText(evWorkbookRenamed, 3, 1, 2, file);
        // In the first text the cut leaves 99 of the 120 x, then the file follows and the y are
        // lost. In the second the 50th character passes the limit, so 49 stay before the file.
        EXPECT_EQ(shown, (text[0] == 'x' ? std::string(99, 'x') : cut) + file) << text;
    }
}

TEST_F(EventLogTest, EventsFromManyThreadsAreWrittenWhole)
{
    constexpr int kThreads = 4;
    constexpr int kEvents = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            // Threads differ by line number and count units 1 to 50. The clock stands still, so
            // the records share one file and one stamp.
            for (int i = 0; i < kEvents; ++i) log.AddMessage(evStartOk, t + 1, i + 1, 8);
        });
    for (auto& thread : threads) thread.join();

    const std::string all = LogOf("20240305");
    size_t records = 0;
    // Walks from one record end to the next; the position moves past the two characters of the end
    // mark, and the count rises once a round.
    for (size_t at = 0; at < all.size(); ++records) {
        const size_t end = all.find("\n\t", at);
        ASSERT_NE(end, std::string::npos);
        const std::string record = all.substr(at, end - at);
        const std::string head = "2024.03.05 14:03:09  00000008  COM";
        EXPECT_EQ(record.substr(0, head.size()), head);
        // The right head and the right tail in one record show that no other thread wrote into its
        // middle.
        EXPECT_NE(record.find("通道8 启动成功"), std::string::npos) << record;
        at = end + 2;
    }
    // 4 threads with 50 events make 200; a lost record would lower the count.
    EXPECT_EQ(records, static_cast<size_t>(kThreads * kEvents));
}
