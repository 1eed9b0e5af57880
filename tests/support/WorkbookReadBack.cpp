/*
 * Starts outside programs and turns what they print or write into maps a test can look up.
 * RunProgram serves both readers: it waits for the program to end and gives its output and exit
 * status, and a reader returns false when that status is not 0. ReadWithOpenpyxl parses
 * tab-separated lines whose first field tells their kind, and adds to the given workbook without
 * emptying it first. ConvertWithLibreOffice collects one CSV file per sheet and takes the sheet's
 * name from the file's name.
 */
#include "WorkbookReadBack.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "TempDir.h"

extern char** environ;

namespace WorkbookReadBack {

namespace {

std::vector<std::string> Split(const std::string& line, char sep)
{
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, sep)) out.push_back(field);
    // getline gives no field after a final separator; the empty last one is added here to keep the
    // field count, which the parser checks.
    if (!line.empty() && line.back() == sep) out.emplace_back();
    return out;
}

int ColumnNumber(const std::string& letters)
{
    int n = 0;
    // Base 26 with digits 1 to 26 and no zero: "AB" is 1, then 1 * 26 + 2 = 28.
    for (char c : letters) n = n * 26 + (c - 'A' + 1);
    return n;
}

std::string ColumnLetters(int n)
{
    std::string s;
    // n - 1 makes up for the missing zero: 52 gives 51 % 26 = 25, Z, then 51 / 26 = 1, A, so "AZ".
    for (; n > 0; n = (n - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
    return s;
}

} // namespace

const SCell* SWorkbook::Cell(const std::string& sheet, const std::string& cell) const
{
    const auto found = cells.find({sheet, cell});
    return found == cells.end() ? nullptr : &found->second;
}

std::string SWorkbook::Value(const std::string& sheet, const std::string& cell) const
{
    const SCell* c = Cell(sheet, cell);
    return c ? c->value : std::string();
}

int RunProgram(const std::vector<std::string>& argv, std::string* output)
{
    // The output goes to a file, not a pipe, so a program that prints much cannot block while
    // waitpid waits for it.
    TempDir dir;
    const std::string outPath = dir / "stdout";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // A signal may interrupt the wait; giving up then would leave the child unreaped.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (output) *output = ReadWholeFile(outPath);
    // A program ended by a signal has no exit status and counts as -1, like one that could not be
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ReadWithOpenpyxl(const std::string& path, SWorkbook* out, int rows)
{
    // The system interpreter, which the python3-openpyxl package serves.
    std::vector<std::string> argv{"/usr/bin/python3", ZOR_TEST_SUPPORT_DIR "/xlsx_dump.py", path};
    if (rows >= 0) argv.push_back(std::to_string(rows));
    std::string text;
    if (RunProgram(argv, &text) != 0) return false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Split(line, '\t');
        if (f.empty()) continue;
        if (f[0] == "SHEET" && f.size() >= 3) {
            out->sheets.push_back(f[1]);
            out->rows[f[1]] = std::atoi(f[2].c_str());
        } else if (f[0] == "CELL" && f.size() >= 5) {
            SCell cell;
            cell.kind = f[3];
            cell.value = f[4];
            if (f.size() >= 10) {
                cell.numberFormat = f[5];
                cell.fill = f[6];
                cell.bold = f[7] == "1";
                cell.fontSize = f[8];
                cell.border = f[9];
            }
            out->cells[{f[1], f[2]}] = cell;
        } else if (f[0] == "WIDTH" && f.size() >= 5) {
            // A width can span many columns; the cap at 52 (AZ) keeps a span to the sheet's far
            // end from filling the map.
            const int last = std::min(ColumnNumber(f[3]), 52);
            for (int c = ColumnNumber(f[2]); c <= last; ++c) out->widths[{f[1], ColumnLetters(c)}] = std::atof(f[4].c_str());
        } else if (f[0] == "HEIGHT" && f.size() >= 4) {
            out->heights[{f[1], std::atoi(f[2].c_str())}] = std::atof(f[3].c_str());
        }
    }
    return true;
}

bool ConvertWithLibreOffice(const std::string& path, const std::string& workDir,
                            std::map<std::string, std::string>* csvBySheet)
{
    const std::string outDir = workDir + "/csv";
    // A profile of its own: parallel runs never share one, and a loaded
    // machine gets ten minutes.
    const std::vector<std::string> argv{"timeout", "600", "soffice", "-env:UserInstallation=file://" + workDir + "/profile",
                                        "--headless", "--norestore", "--convert-to",
                                        // comma, quote, UTF-8, from line 1, cells as shown, every sheet
                                        "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1",
                                        "--outdir", outDir, path};
    std::string output;
    if (RunProgram(argv, &output) != 0) return false;
    std::string base = path.substr(path.find_last_of('/') + 1);
    base = base.substr(0, base.find_last_of('.'));
    DIR* dir = ::opendir(outDir.c_str());
    if (!dir) return false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // 5 is the dash plus ".csv": with base "book", "book-Data.csv" has 13 characters, and 13 -
        // 4 - 5 = 4 are left for "Data".
        if (name.size() <= base.size() + 5 || name.compare(0, base.size() + 1, base + "-") != 0) continue;
        const std::string sheet = name.substr(base.size() + 1, name.size() - base.size() - 5);
        (*csvBySheet)[sheet] = ReadWholeFile(outDir + "/" + name);
    }
    ::closedir(dir);
    return !csvBySheet->empty();
}

} // namespace WorkbookReadBack
