#pragma once
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TempDir.h"
#include "tests/support/UtcTime.h"

// A small tree of test data files for the finder and the history search:
//   A/20240305_140709_03_5.vqa     modified 2024-03-05, 10 bytes
//   A/Deep/20240101_000000_01_1.VQA modified 2024-01-01, 2000 bytes
//   b/note.txt                     modified 2023-06-01
//   b/x.vqa/                       a folder whose name looks like a data file
//   b/x.vqa/20231201_080000_03_2.vqa modified 2023-12-01
//   loop -> .                      a link back to the top
//   Top.Vqa                        modified 2024-06-01, 0 bytes
//   top.vqa                        modified 2024-02-10, 5 bytes
// Last-access times are the modification times plus one hour.
class CFinderFixture {
public:
    CFinderFixture()
    {
        mkdir((m_dir / "A").c_str(), 0755);
        mkdir((m_dir / "A/Deep").c_str(), 0755);
        mkdir((m_dir / "b").c_str(), 0755);
        mkdir((m_dir / "b/x.vqa").c_str(), 0755);
        File("A/20240305_140709_03_5.vqa", 10, UtcTime(2024, 3, 5, 14, 7, 9));
        File("A/Deep/20240101_000000_01_1.VQA", 2000, UtcTime(2024, 1, 1));
        File("b/note.txt", 3, UtcTime(2023, 6, 1));
        File("b/x.vqa/20231201_080000_03_2.vqa", 7, UtcTime(2023, 12, 1, 8));
        File("Top.Vqa", 0, UtcTime(2024, 6, 1));
        File("top.vqa", 5, UtcTime(2024, 2, 10));
        symlink(".", (m_dir / "loop").c_str());
    }

    // The tree's folder with a final "/".
    std::string Root() const { return m_dir.Path() + "/"; }
    const TempDir& Dir() const { return m_dir; }

    void File(const std::string& name, size_t size, std::chrono::system_clock::time_point modified) const
    {
        WriteWholeFile(m_dir / name, std::string(size, 'x'));
        SetTimes(m_dir / name, modified);
    }

    static void SetTimes(const std::string& path, std::chrono::system_clock::time_point modified)
    {
        const time_t t = std::chrono::system_clock::to_time_t(modified);
        const struct timespec times[2] = {{t + 3600, 0}, {t, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

private:
    TempDir m_dir;
};
