// The crash report, run for real: a program that crashes on purpose is
// copied into a folder whose name has a dot and run as a child; its report
// lands beside it.
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "records/AppPaths.h"
#include "tests/support/TempDir.h"
#include "window/CrashModuleList.h"
#include "window/CrashReport.h"

namespace {

const std::string kBegin = "****************************Begin"
                           "*********************************************************************";
const std::string kEnd = "############################End"
                         "#######################################################################";

// The line of the crash target's source that carries `marker`.
int SourceLine(const std::string& marker)
{
    // Line numbers are looked up by marker comment at run time, so edits to the crash target do
    // not break the expectations. Lines count from 1, and 0 means that the marker was not found.
    std::ifstream source(ZOR_CRASH_TARGET_SOURCE);
    std::string line;
    for (int number = 1; std::getline(source, line); ++number)
        if (line.find(marker) != std::string::npos) return number;
    return 0;
}

// The reports of a report file, each from its Begin line to its End line;
// text outside reports is returned as a report of its own, so it shows.
std::vector<std::string> SplitReports(const std::string& text)
{
    std::vector<std::string> reports;
    size_t at = 0;
    while (at < text.size()) {
        const size_t begin = text.find(kBegin, at);
        // A report should start exactly where the last one ended. Anything in between becomes an
        // extra entry, so a test that counts reports fails on stray text.
        if (begin != at) {
            reports.push_back(text.substr(at, begin == std::string::npos ? std::string::npos : begin - at));
            if (begin == std::string::npos) break;
        }
        const size_t end = text.find(kEnd + "\r\n\r\n\r\n", begin);
        // The search starts behind this Begin line, since otherwise it would find the same line
        // again.
        const size_t next = text.find(kBegin, begin + kBegin.size());
        // If the End line is missing, or another Begin comes before it, the piece is returned cut
        // at that Begin. Two reports written into each other therefore show up as broken entries
        // instead of passing as one.
        if (end == std::string::npos || (next != std::string::npos && next < end)) {
            reports.push_back(text.substr(begin, next == std::string::npos ? std::string::npos : next - begin));
            at = next == std::string::npos ? text.size() : next;
            continue;
        }
        // The 6 covers the three CR LF pairs after the End line.
        at = end + kEnd.size() + 6;
        reports.push_back(text.substr(begin, at - begin));
    }
    return reports;
}

// Every line ends with CR LF.
bool AllLinesCrLf(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    // An empty text passes; any other must end with a line feed, so a last line broken off midway
    // is caught.
    return text.empty() || text.back() == '\n';
}

// Copies the crash target into a temporary folder for each test and runs it there as a child
// process, so that the crash ends the child and not the test program. The tests then read the
// report file left beside the copy.
class CrashReportRun : public testing::Test {
protected:
    void SetUp() override
    {
#ifdef ZOR_SANITIZER_BUILD
        // A skip in SetUp also keeps the test body from running.
        GTEST_SKIP() << "the sanitizer handles the fatal signals in this build";
#endif
        m_folder = m_temp / "station.v2";
        std::filesystem::create_directories(m_folder);
        m_program = m_folder + "/crash_target";
        std::filesystem::copy_file(AppPaths::ProgramFolder() + "/crash_target", m_program);
    }

    // Runs the crash target; returns its wait status.
    int Run(const std::vector<std::string>& args)
    {
        const pid_t child = fork();
        if (child == 0) {
            // The child's own output is dropped, such as the messages the C library prints on an
            // abort.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char*> argv{const_cast<char*>(m_program.c_str())};
            for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            // execv needs a null pointer at the end of the argument list.
            argv.push_back(nullptr);
            execv(m_program.c_str(), argv.data());
            // Reached only if the program could not be started. _exit leaves without running the
            // exit handlers inherited from the test program, and since this is a normal exit, the
            // later check for death by signal fails.
            _exit(127);
        }
        int status = 0;
        // Waits until the child has ended, so the report file is read after the last write to it.
        waitpid(child, &status, 0);
        return status;
    }

    // Starts the crash target waiting, sends it `sig` once it is ready;
    // returns its wait status.
    int RunAndSignal(int sig)
    {
        int out[2];
        if (pipe(out) != 0) return -1;
        const pid_t child = fork();
        if (child == 0) {
            // The child's standard output becomes the pipe, through which the target says that it
            // is ready.
            dup2(out[1], 1);
            close(out[0]);
            execl(m_program.c_str(), m_program.c_str(), "wait", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent must close its own write end, or the read below would wait forever if the
        // child ended without writing.
        close(out[1]);
        char ready[6] = {};
        const bool started = read(out[0], ready, sizeof(ready)) == 6;
        close(out[0]);
        // Sent only after the target has reported ready.
        if (started) kill(child, sig);
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }

    std::string Report() const { return ReadWholeFile(m_folder + "/crash_target.vok"); }

    TempDir m_temp;
    std::string m_folder;
    std::string m_program;
};

// One way to crash and what its report must show. The first two fields are passed to the target as
// arguments; the marker leads to the expected line number.
struct SCrashCase {
    const char* mode;
    const char* where;
    int signal;
    const char* function;
    const char* marker;
};

class CrashReportCase : public CrashReportRun, public testing::WithParamInterface<SCrashCase> {};

TEST_P(CrashReportCase, OneReportNamesTheCrashingFunctionFileAndLine)
{
    const SCrashCase& crash = GetParam();
    const int status = Run({crash.mode, crash.where});
    // Death by the expected signal shows that writing the report does not turn the crash into a
    // normal exit.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(crash.signal, WTERMSIG(status));

    const std::string text = Report();
    const auto reports = SplitReports(text);
    // Stray text would count as a further report, so this also checks that nothing stands outside
    // the one report.
    ASSERT_EQ(1u, reports.size()) << text;
    const std::string& report = reports[0];
    EXPECT_EQ(0u, report.find(kBegin + "\r\n"));
    EXPECT_TRUE(AllLinesCrLf(text));
    EXPECT_NE(std::string::npos, report.find("\r\nRegisters:\r\n")) << report;
    EXPECT_NE(std::string::npos, report.find("\r\nModule list\r\n")) << report;
    EXPECT_NE(std::string::npos, report.find(m_program + "\r\n")) << report;

    const int line = SourceLine(crash.marker);
    ASSERT_GT(line, 0);
    // The frame's line is cut out from the function name up to the next CR LF, so the file and
    // line number must stand on that same line and not just somewhere in the report.
    const size_t at = report.find(crash.function);
    ASSERT_NE(std::string::npos, at) << report;
    const std::string frameLine = report.substr(at, report.find("\r\n", at) - at);
    EXPECT_NE(std::string::npos, frameLine.find("CrashTarget.cpp line " + std::to_string(line))) << frameLine;

    // A crash in the second thread is identified by the thread's name, one in the first by a fixed
    // text.
    const bool inThread = std::string(crash.where) == "thread";
    EXPECT_NE(std::string::npos, report.find(inThread ? "\"crasher\"" : "(main thread)")) << report;
    if (crash.signal == SIGFPE) {
        EXPECT_NE(std::string::npos, report.find("Exception code: 00000008 SIGFPE (integer divide by zero")) << report;
    }
    // An uncaught exception ends in SIGABRT like a plain abort, so the type and text of the
    // exception are what tell the two apart.
    if (std::string(crash.mode) == "throw") {
        EXPECT_NE(std::string::npos, report.find("std::runtime_error: nobody catches this")) << report;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashReportCase,
    testing::Values(SCrashCase{"null-write", "main", SIGSEGV, "WriteThroughNull()", "// crash: null write"},
                    SCrashCase{"null-write", "thread", SIGSEGV, "WriteThroughNull()", "// crash: null write"},
                    SCrashCase{"inlined-null-write", "main", SIGSEGV, "StoreThroughNull (inlined)",
                               "// crash: inlined null write"},
                    SCrashCase{"divide", "thread", SIGFPE, "DivideByZero()", "// crash: divide by zero"},
                    SCrashCase{"abort", "main", SIGABRT, "AbortNow()", "// crash: abort"},
                    SCrashCase{"abort", "thread", SIGABRT, "AbortNow()", "// crash: abort"},
                    SCrashCase{"throw", "main", SIGABRT, "ThrowUncaught()", "// crash: throw"},
                    SCrashCase{"throw", "thread", SIGABRT, "ThrowUncaught()", "// crash: throw"}),
    [](const testing::TestParamInfo<SCrashCase>& info) {
        // A test name may hold only letters, digits and underscores, so the dashes are replaced:
        // "null-write" with "main" becomes "null_write_main".
        std::string name = std::string(info.param.mode) + "_" + info.param.where;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_F(CrashReportRun, TwoThreadsCrashingAtOnceWriteTwoWholeReports)
{
    const int status = Run({"two-threads"});
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(SIGSEGV, WTERMSIG(status));

    const std::string text = Report();
    const auto reports = SplitReports(text);
    // Exactly two entries means that neither thread's report was lost or mixed into the other's.
    ASSERT_EQ(2u, reports.size()) << text;
    for (const auto& report : reports) {
        EXPECT_EQ(0u, report.find(kBegin)) << report;
        EXPECT_NE(std::string::npos, report.find("WriteThroughNull()+")) << report;
        EXPECT_NE(std::string::npos, report.find(kEnd)) << report;
    }
    // Either thread may write first, so the test finds out whose report leads and expects the
    // other name in the second.
    const bool firstIsOne = reports[0].find("\"crasher-1\"") != std::string::npos;
    EXPECT_NE(std::string::npos, reports[1].find(firstIsOne ? "\"crasher-2\"" : "\"crasher-1\"")) << text;
}

TEST_F(CrashReportRun, AnOverflowedStackIsReportedFromTheAlternateStack)
{
    for (const char* where : {"main", "thread"}) {
        // Reports are appended, so without the removal the second pass would find two.
        std::filesystem::remove(m_folder + "/crash_target.vok");
        const int status = Run({"overflow", where});
        ASSERT_TRUE(WIFSIGNALED(status)) << where;
        // A handler running on the exhausted stack could not write anything, so a whole report
        // here depends on the alternate one, for the first thread as well as for a new one.
        EXPECT_EQ(SIGSEGV, WTERMSIG(status)) << where;
        const auto reports = SplitReports(Report());
        ASSERT_EQ(1u, reports.size()) << where;
        EXPECT_NE(std::string::npos, reports[0].find("Recurse(char volatile*)")) << reports[0];
        EXPECT_NE(std::string::npos, reports[0].find(kEnd)) << reports[0];
    }
}

TEST_F(CrashReportRun, ASignalFromOutsideIsReportedWithItsSender)
{
    const int status = RunAndSignal(SIGSEGV);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(SIGSEGV, WTERMSIG(status));
    const auto reports = SplitReports(Report());
    ASSERT_EQ(1u, reports.size());
    // The signal is sent by this test process, so its own process id must appear as the sender.
    EXPECT_NE(std::string::npos, reports[0].find("SIGSEGV (sent by process " + std::to_string(getpid()) + ")"))
        << reports[0];
    EXPECT_NE(std::string::npos, reports[0].find(kEnd));
}

TEST_F(CrashReportRun, TheReportShowsTheFramesVariablesAndTheModulesGlobals)
{
    Run({"locals", "main"});
    const auto reports = SplitReports(Report());
    ASSERT_EQ(1u, reports.size());
    const std::string& report = reports[0];
    const size_t locals = report.find("\r\nLocal Variables And Parameters\r\n");
    const size_t globals = report.find("\r\nGlobal Variables\r\n");
    const size_t modules = report.find("\r\nModule list\r\n");
    ASSERT_NE(std::string::npos, locals) << report;
    ASSERT_NE(std::string::npos, globals) << report;
    // The order of the sections is checked first, because the text is then cut at these positions.
    // A variable found in one part cannot have come from another.
    ASSERT_LT(locals, globals);
    ASSERT_LT(globals, modules);
    const std::string frames = report.substr(locals, globals - locals);
    const size_t frame = frames.find("CrashWithLocals()+");
    ASSERT_NE(std::string::npos, frame) << frames;
    // The search starts at the frame of CrashWithLocals, so the same text in an earlier frame does
    // not count. Members of a structure are indented by one more tab than the variable itself.
    const size_t probe = frames.find("\tLocal 'probe' SCrashProbe\r\n"
                                     "\t\tnCode int = 1234\r\n"
                                     "\t\tdValue double = 2.500000\r\n"
                                     "\t\tpszName const char* = \"crash target\"\r\n",
                                     frame);
    EXPECT_NE(std::string::npos, probe) << frames;
    EXPECT_NE(std::string::npos, frames.find("\tLocal 'nTicks' long long int = 1122334455667788\r\n", frame))
        << frames;
    const std::string global = report.substr(globals, modules - globals);
    // Integers are expected as hexadecimal digits without a prefix, as 5A5A shows.
    EXPECT_NE(std::string::npos, global.find("\t'g_nCrashCount' int = 5A5A\r\n")) << global;
    EXPECT_NE(std::string::npos, global.find("\t'g_pszCrashTargetName' const char* = \"crash target\"\r\n"))
        << global;
}

// The C library aborts inside malloc with the heap's lock held: the writer
// blocks, and the handler writes the raw state itself.
TEST_F(CrashReportRun, AHeapLeftLockedStillGivesTheRawStateBetweenBeginAndEnd)
{
    const int status = Run({"heap", "main"});
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(SIGABRT, WTERMSIG(status));
    const std::string text = Report();
    EXPECT_TRUE(AllLinesCrLf(text));
    const auto reports = SplitReports(text);
    ASSERT_EQ(1u, reports.size()) << text;
    const std::string& report = reports[0];
    // This sentence separates what the blocked writer had managed from the raw state, and the End
    // line must still follow.
    EXPECT_NE(std::string::npos, report.find("\r\nThe report was cut short; the state the fault left follows.\r\n"))
        << report;
    EXPECT_NE(std::string::npos, report.find("\r\nSignal: 00000006  Thread: ")) << report;
    EXPECT_NE(std::string::npos, report.find(kEnd)) << report;

    // A raw return address lies in the program's code, as the raw memory map
    // gives it.
    const size_t frames = report.find("\r\nRaw call stack:\r\n");
    const size_t map = report.find("\r\nRaw module map:\r\n");
    ASSERT_NE(std::string::npos, frames);
    ASSERT_NE(std::string::npos, map);
    uint64_t codeStart = 0, codeEnd = 0;
    std::istringstream mapLines(report.substr(map));
    for (std::string line; std::getline(mapLines, line);) {
        // Of the program's several mappings only the executable one holds code, and other files
        // have executable mappings too, so both the rights and the path must match.
        if (line.find(" r-xp ") == std::string::npos || line.find(m_program) == std::string::npos) continue;
        // A map line starts with "start-end" in hexadecimal. The second conversion stops by itself
        // at the space behind the end address.
        codeStart = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
        codeEnd = std::stoull(line.substr(line.find('-') + 1), nullptr, 16);
        break;
    }
    // Both stay 0 if no line matched, so this also fails when the map lacks the program.
    ASSERT_LT(codeStart, codeEnd) << report;
    bool inProgram = false;
    std::istringstream frameLines(report.substr(frames + 18, map - frames - 18));
    for (std::string line; std::getline(frameLines, line);) {
        // An address is read from the first 16 characters; shorter lines cannot hold one.
        if (line.size() < 16) continue;
        const uint64_t address = std::stoull(line.substr(0, 16), nullptr, 16);
        // One address inside the program is enough, since other frames may lie in libraries. The
        // end of a mapping is exclusive.
        inProgram = inProgram || (address >= codeStart && address < codeEnd);
    }
    EXPECT_TRUE(inProgram) << report;
}

TEST_F(CrashReportRun, ASecondCrashAppendsItsReportAndKeepsTheFirst)
{
    Run({"null-write", "main"});
    const std::string first = Report();
    ASSERT_FALSE(first.empty());
    Run({"abort", "main"});
    const std::string both = Report();
    // Position 0 means that the file still starts with the first report unchanged, byte for byte.
    ASSERT_EQ(0u, both.find(first));
    const auto reports = SplitReports(both);
    ASSERT_EQ(2u, reports.size());
    EXPECT_NE(std::string::npos, reports[1].find("AbortNow()+"));
}

TEST(CrashReportPath, TheExtensionOfTheFileNameBecomesVok)
{
    // Only the last dot of the file name counts: dots in folder names are left alone, and
    // "Zor.Control.bin" loses just ".bin". A dot at the very start of the name is not an
    // extension, so ".hidden" keeps its whole name.
    const struct {
        const char* program;
        const char* report;
    } cases[] = {
        {"/opt/station/ZorControl", "/opt/station/ZorControl.vok"},
        {"/opt/station/ZorControl.exe", "/opt/station/ZorControl.vok"},
        {"/opt/station.v2/ZorControl", "/opt/station.v2/ZorControl.vok"},
        {"/opt/a.b/c.d/Zor.Control.bin", "/opt/a.b/c.d/Zor.Control.vok"},
        {"/opt/station/.hidden", "/opt/station/.hidden.vok"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.report, CCrashReport::ReportPathFor(c.program)) << c.program;
}

TEST(CrashModuleList, FilesAreListedOnceFromTheirLowestToTheirHighestMapping)
{
    // Eight mappings of which three files must remain. The heap, the unnamed mapping and [vdso]
    // belong to no file and are left out.
    const std::string maps =
        "55d0c0000000-55d0c0001000 r--p 00000000 08:01 1234 /opt/station/ZorControl\n"
        "55d0c0001000-55d0c0005000 r-xp 00001000 08:01 1234 /opt/station/ZorControl\n"
        "55d0c1000000-55d0c1021000 rw-p 00000000 00:00 0 [heap]\n"
        "7f0000000000-7f0000001000 rw-p 00000000 00:00 0 \n"
        "7f1000000000-7f1000020000 r--p 00000000 08:01 99 /usr/lib/x86_64-linux-gnu/libc.so.6\n"
        "7f1000020000-7f1000180000 r-xp 00020000 08:01 99 /usr/lib/x86_64-linux-gnu/libc.so.6\n"
        "7f2000000000-7f2000001000 r-xp 00000000 08:01 77 /opt/station/AuxDll.so (deleted)\n"
        "7ffd00000000-7ffd00002000 r-xp 00000000 00:00 0 [vdso]\n";
    const auto modules = CCrashModuleList::Parse(maps);
    ASSERT_EQ(3u, modules.size());
    EXPECT_EQ("/opt/station/ZorControl", modules[0].strPath);
    EXPECT_EQ(0x55d0c0000000u, modules[0].nBase);
    // Both mappings of the program are joined: the base comes from the first and the end,
    // 55d0c0005000, from the second.
    EXPECT_EQ(0x55d0c0005000u, modules[0].nEnd);
    EXPECT_EQ("/usr/lib/x86_64-linux-gnu/libc.so.6", modules[1].strPath);
    EXPECT_EQ(0x7f1000180000u, modules[1].nEnd);
    // The " (deleted)" that the kernel adds for a removed file is not part of the path.
    EXPECT_EQ("/opt/station/AuxDll.so", modules[2].strPath);
}

} // namespace
