#pragma once
#include <cstddef>

// How many files the process keeps open at once. A station of many lines
// runs tens of thousands of channels, each with a data file and a backup:
// more than the system lets one process hold. Every CFileData counts here;
// while the count is over the budget, a running channel parks its files
// after each use (CFileData::Park) and they reopen at their next write.
class COpenFileBudget {
public:
    // Raises the process's soft limit of open files to its hard limit and
    // sets the budget to half of it, the rest left to ports, logs, status
    // files and the window. The soft limit now in force.
    static std::size_t RaiseSoftLimit();
    // Sets the budget (tests); 0 goes back to half the soft limit.
    static void SetBudget(std::size_t files);
    static std::size_t Budget();

    // True while more files are open than the budget allows.
    static bool IsOver();
    static std::size_t OpenCount();

    static void Opened();
    static void Closed();
};
