#pragma once
#include <cstddef>
#include <string>

// The folder tree of one line under the application folder: "_" and the port
// name, holding data/ (test data files), sys/status/, sys/steps/, sys/name/,
// sys/finish/ and sys/bak (backup data files). Every line gets it when it is
// set up, a COM line also when its port did not open, so the unit folders the
// files name always exist.
class CLineDataDirs {
public:
    // The subfolders, in the order they are made.
    static constexpr const char* kSubfolders[] = {"data", "sys", "sys/status", "sys/steps",
                                                  "sys/name", "sys/finish", "sys/bak"};

    // The line's folder: the application folder, "/_" and the port name.
    // Empty for a port name that is not one file-name component.
    static std::string LineFolder(const std::string& portName);

    // Makes the line's folder and its subfolders; folders that exist count as
    // made. False, with a log line, when any of them is missing afterwards.
    static bool CreateDataDirs(const std::string& portName);

    // The longest port name a line has: a USB location id in decimal.
    static constexpr std::size_t kLongestPortName = 10;
    // At start-up: whether the lines under the application folder can keep
    // their tests (every data file path comes back unchanged from the unit
    // name files); otherwise the operator and the debug log are told.
    static bool CheckAppFolder();
    // Tells the operator and the debug log that the tests of `folder` cannot
    // be kept, and so none is started there.
    static void ReportUnfitFolder(const char* who, const std::string& folder);
};
