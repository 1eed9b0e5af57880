#include "StopEvent.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

CStopEvent::CStopEvent() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CStopEvent::~CStopEvent()
{
    if (m_fd >= 0) close(m_fd);
}

void CStopEvent::Set()
{
    // The counter only ever grows while set, so the descriptor stays readable.
    eventfd_write(m_fd, 1);
}

void CStopEvent::Reset()
{
    eventfd_t value;
    while (eventfd_read(m_fd, &value) == 0) {
    }
}

bool CStopEvent::IsSet() const
{
    return Wait(0);
}

bool CStopEvent::Wait(int ms) const
{
    // Without an event nobody can stop the waiting thread: treat as set.
    if (m_fd < 0) return true;
    pollfd p{m_fd, POLLIN, 0};
    for (;;) {
        int n = poll(&p, 1, ms);
        if (n >= 0) return n > 0;
        if (errno != EINTR) return true;
    }
}
