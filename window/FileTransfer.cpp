/*
 * Copies and moves single files so that the target name appears only once its content is complete.
 * Copy fills a temporary file, then lets Place rename it to the target; Move tries Place on the
 * source itself and turns to Copy plus unlink only across file systems. A failure comes back as
 * false with the system's error text.
 */
#include "FileTransfer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "records/FileData.h"

namespace {

std::string Reason(int error) { return std::strerror(error); }

// Puts `temp` in place of `target`; without `replace` an existing target
// is kept and the call fails with EEXIST.
bool Place(const std::string& temp, const std::string& target, bool replace)
{
    if (replace) return ::rename(temp.c_str(), target.c_str()) == 0;
    return RenameNoReplace(temp.c_str(), target.c_str());
}

} // namespace

bool CFileTransfer::Exists(const std::string& path)
{
    // lstat looks at the link itself, so a link that leads nowhere also counts as existing.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool CFileTransfer::SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool CFileTransfer::Copy(const std::string& source, const std::string& target, bool replace, std::string& error)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = Reason(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = Reason(S_ISREG(st.st_mode) ? errno : EINVAL);
        ::close(in);
        return false;
    }
    // The temporary file shares the target's folder, hence its file system, which the later rename
    // needs.
    std::string temp = target + ".partXXXXXX";
    const int out = ::mkstemp(temp.data());
    if (out < 0) {
        error = Reason(errno);
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof(buffer));
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < got;) {
            // A write may take fewer bytes than asked, so the loop goes on from done.
            const ssize_t put = ::write(out, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok) break;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // The times are set after the last write, which would change them again, and the data is
    // flushed before the rename makes it visible.
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0 && ::futimens(out, times) == 0 && ::fsync(out) == 0;
    // Kept because the calls below may overwrite errno.
    int saved = errno;
    ok = (::close(out) == 0) && ok;
    if (ok && !Place(temp, target, replace)) {
        ok = false;
        saved = errno;
    }
    ::close(in);
    if (!ok) {
        ::unlink(temp.c_str());
        error = Reason(saved ? saved : EIO);
    }
    return ok;
}

bool CFileTransfer::Move(const std::string& source, const std::string& target, bool replace, std::string& error)
{
    if (Place(source, target, replace)) return true;
    // Only EXDEV leads to a copy; any other error, such as EEXIST without replace, is final.
    if (errno != EXDEV) {
        error = Reason(errno);
        return false;
    }
    if (!Copy(source, target, replace, error)) return false;
    // The copy is already in place here, so a failure leaves both files.
    if (::unlink(source.c_str()) != 0) {
        error = Reason(errno);
        return false;
    }
    return true;
}
