#pragma once
#include <string>

// The station's services, brought up before the window and taken down after
// it, each in its fixed order:
//   up:   crash report, debug log, banner and title lines, normal-close
//         marker, language, CRC-32 library, auxiliary module, event-log
//         code table, process priority;
//   down: auxiliary module, event-log code table, exit banner, debug log.
// No Qt here: the window is made between Start and Finish.
class CStartupSequence {
public:
    static constexpr const char* kStartBanner = "---------------- VA5.3 Start up！---------------------------";
    static constexpr const char* kExitBanner = "---------------- VA5.3 Exit！-----------------------------\r\n\r\n";
    static constexpr unsigned kTitleId = 155;
    // What the priority raise asks for (the lines' threads, made later by
    // this thread, inherit it).
    static constexpr int kHighNice = -10;

    // False when the CRC-32 library cannot be loaded: the program then ends
    // at once with 255, silently, and Finish is not called.
    bool Start();
    void Finish();

    // The marker was found at start: the previous run did not end in order.
    bool PreviousRunUnclean() const { return m_bMarkerFound; }
    const std::string& AppFolder() const { return m_strAppFolder; }

private:
    void SelectLanguage();
    void RaisePriority();

    std::string m_strAppFolder;
    bool m_bMarkerFound = false;
};
