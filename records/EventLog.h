#pragma once
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "CriticalSection.h"
#include "EventCode.h"
#include "IEventSink.h"
#include "Types.h"

// The operator's log of notable events. Each event (a code and up to three
// numbers) becomes a text of the current language, is appended to the day's
// file "<application folder>/Log/RQ5_Log_YYYYMMDD.log" as
// "YYYY.MM.DD hh:mm:ss  <code as 8 hex digits>  <text>\n\t", and is handed to
// the event pane. Any thread may add events; the file is open only while one
// record is written.
class CEventLog {
public:
    // Created on first use and kept until the process ends, so code that
    // runs late during exit can still log.
    static CEventLog& Instance();

    // Fills the code table from the string table of the current language.
    // Called once at start, after the language has been chosen: events keep
    // those texts for the whole run.
    void LoadMessageTable();
    void FreeMessageTable();

    // Records one event; `time` in seconds since 1970, 0 for now.
    void AddMessage(u32 code, int a = 0, int b = 0, int c = 0, u64 time = 0);
    // Records an event of a code that takes a text of its own (see TakesText).
    void AddTextMessage(u32 code, int a, int b, int c, const std::string& text, u64 time = 0);

    // The text of an event: the code's text with the numbers filled in (the
    // line number only for evSearch), cut to kMaxText; a code without a text
    // gives "undefined event" (string 512), unformatted. The text of a code
    // that takes a text holds `text` whole, besides those kMaxText bytes: a
    // cut path would name another file.
    std::string MakeMessageText(u32 code, int a, int b, int c, const std::string& text = {}) const;

    // Whether the text of `code` takes a text of its own, the file it names
    // or the cause it gives: it holds one "%s" for it.
    static bool TakesText(u32 code);

    // The pane that shows the events (null: none). Returns once no call into
    // the previous pane is running, so the pane may go away afterwards.
    void SetEventSink(IEventSink* sink);

    // The day's file of the current time.
    std::string TodayFileName() const;

    // Whether a text may serve as the format of an event: its conversions are
    // at most three plain integer ones (a translated text with "%s" would
    // crash the line thread that records the event), and with `withText`
    // one plain "%s" for the code's own text besides (no more, and not none).
    static bool IsSafeFormat(std::string_view text, bool withText = false);

    // The longest event text, in GBK bytes (a Chinese character counts two,
    // as in the GBK text fields of the files).
    static constexpr size_t kMaxText = 99;

private:
    CEventLog() = default;

    // Writes the event's record and hands it to the pane.
    void Record(u32 code, const std::string& text, u64 time);
    // Creates the log folder and makes today's file name.
    void MakeFileName();
    // Opens today's file for appending (null when it cannot be opened).
    std::FILE* OpenFile();
    // One record, written whole so that records of several threads never mix.
    void WriteRecord(std::FILE* file, u64 time, u32 code, const std::string& text);
    void NotifyView(u64 time, u32 code, const std::string& text);

    std::map<u32, std::string> m_mapMessages;
    mutable HALVIK::CCriticalSection m_tableLock;
    std::string m_strFileName; // the current day's file
    HALVIK::CCriticalSection m_lock;
    IEventSink* m_pSink = nullptr;
    HALVIK::CCriticalSection m_sinkLock;
};
