#pragma once
#include <string>

#include "ZorCom.h"

// A COM line: the serial transport on a termios device.
class COneDevice : public CZorCom {
public:
    explicit COneDevice(const std::string& portName);
    // Stops the tick and the read thread before anything of the line goes.
    ~COneDevice() override;
};
