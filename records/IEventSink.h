#pragma once
#include <string>

#include "Types.h"

// Where the event log shows each event as it is recorded: the event pane of
// the operator window implements it.
//
// AddLogItem is called on the thread that records the event (a line's read
// thread or tick callback, often under the line's engine lock). It must only
// queue the row for the user-interface thread and return: waiting for that
// thread could deadlock with a shutdown that joins the line threads.
class IEventSink {
public:
    virtual ~IEventSink() = default;
    // `time` in seconds since 1970, `text` in the operator's language.
    virtual void AddLogItem(u64 time, u32 code, const std::string& text) = 0;
};
