#pragma once
#include <string>
#include <vector>

// The values the auxiliary connection dialog edits: the caller's copies of
// the auxiliary channel's port, baud rate and linked unit.
struct SAuxConfValues {
    std::string strPort;
    int nBaudRate = 0;
    int nLinkUnit = 0;
};

// The rules of the auxiliary connection dialog, without its widgets.
class CAuxConfForm {
public:
    // The baud-rate list: "9600" and "115200".
    static const std::vector<std::string>& BaudRateEntries();
    // The entry shown for `baudRate`: the one whose text is the number,
    // "115200" when none is.
    static int BaudRateIndex(int baudRate);
    // The linked unit as the edit shows it (a signed number).
    static std::string LinkUnitText(int linkUnit);

    // OK: the port is the edit's text (at most 19 characters), the baud rate
    // the selected entry's number, the linked unit the edit's signed number
    // (0 when it is no number).
    static SAuxConfValues Accept(const std::string& portText, int baudRateIndex, const std::string& linkUnitText);

    // The longest port the edit takes.
    static constexpr int kMaxPortText = 19;
};
