/*
 * Disconnects in the destructor, while the CZorCom base is still whole.
 */
#include "OneDevice.h"

COneDevice::COneDevice(const std::string& portName) : CZorCom(portName) {}

COneDevice::~COneDevice()
{
    COneDevice::Disconnect();
}
