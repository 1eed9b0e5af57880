#pragma once
#include <string>

#include "Control.h"
#include "ProtocolPolicy.h"

// The port engine of one line: protocol, transport, read thread and tick
// combined. COneDevice (COM) and CUsbDevice (FTDI) are the lines; a test
// derives its own line with a fake transport from it.
class CZorCom : public CControl<CZorCom, CProtocolPolicy> {
public:
    explicit CZorCom(const std::string& portName) : CControl<CZorCom, CProtocolPolicy>(portName) {}
};
