// unitsim: one serial line of simulated tester units on a pseudo-terminal.
// Prints the slave path the station should open, then serves it until
// interrupted. Frames the station should never send are printed to stderr.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "UnitSimulator.h"

using namespace unitsim;

namespace {

void Usage()
{
    std::fprintf(stderr,
                 "usage: unitsim [options] UNIT...\n"
                 "  UNIT  ADDRESS:FIRMWARE[:q15|q19|q25][:CURRENT_mA[:VOLTAGE_V[:CURRENT2_mA]]]\n"
                 "        firmware up to 255 is a version byte (0x68 = 104), above it a detail version;\n"
                 "        e.g. 0:101 1:104:q19 2:4097:q25:1000:5:100\n"
                 "  --scale X      battery time runs X times faster (default 1)\n"
                 "  --delay MS     reply delay in milliseconds (default 0)\n"
                 "  --pace         send replies at the pace of 9600 baud\n"
                 "  --soc X        state of charge of every cell at the start, 0..1 (default 0.5)\n"
                 "  --capacity MAH capacity of every cell (default 2000)\n"
                 "  --link PATH    also make PATH a symbolic link to the slave\n"
                 "  --frames       print every frame received\n");
}

bool ParseNumber(const std::string& text, double* value)
{
    // strtod stops at the first character it cannot use, so it has to stop at the closing zero:
    // 1.5 passes, 1.5x does not. An empty text also ends there, hence its own test. The value is
    // written even when the result is false.
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}

bool ParseUnsigned(const std::string& text, unsigned long* value)
{
    // Base 0 takes the base from the prefix: 104 and 0x68 are the same number, while a leading 0
    // means octal, so 010 is 8.
    char* end = nullptr;
    *value = std::strtoul(text.c_str(), &end, 0);
    return !text.empty() && end && *end == '\0';
}

bool ParseUnit(const std::string& spec, const SBatteryConfig& battery, SUnitConfig* unit)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = spec.find(':', start);
        // For the last part colon is npos, and npos - start is at least what is left, so substr
        // takes the rest. Even an empty spec gives one part, which makes parts[0] valid below.
        parts.push_back(spec.substr(start, colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    unsigned long address = 0;
    unsigned long firmware = 104;
    // Addresses end at 0xFD because 0xFE is the broadcast address.
    if (!ParseUnsigned(parts[0], &address) || address > 0xFD)
        return false;
    if (parts.size() > 1 && !ParseUnsigned(parts[1], &firmware))
        return false;
    std::size_t next = 2;
    bool wide = false;
    std::string layout;
    // The layout is optional and known by its form, so next moves on only when it is there:
    // 1:104:1000 reads 1000 as the current range.
    if (parts.size() > next && parts[next].size() == 3 && parts[next][0] == 'q') {
        layout = parts[next++];
        wide = layout == "q19";
    }
    *unit = SUnitConfig::ForFirmware(static_cast<std::uint8_t>(address), static_cast<std::uint32_t>(firmware), wide);
    // A firmware of 255 or less has given the unit a version byte, so q25 has to move the number
    // to the detail version, or Firmware() would return 0.
    if (layout == "q25" && unit->layout != EQueryLayout::Bytes25) {
        unit->layout = EQueryLayout::Bytes25;
        unit->detailVersion = static_cast<std::uint32_t>(firmware);
        unit->versionByte = 0;
    } else if (!layout.empty() && layout != "q15" && layout != "q19" && layout != "q25") {
        return false;
    }
    unsigned long value = 0;
    if (parts.size() > next) {
        if (!ParseUnsigned(parts[next++], &value))
            return false;
        unit->currentRangeMa = static_cast<std::uint32_t>(value);
    }
    if (parts.size() > next) {
        if (!ParseUnsigned(parts[next++], &value))
            return false;
        unit->voltageRangeV = static_cast<std::uint32_t>(value);
    }
    if (parts.size() > next) {
        // Only the 25-byte query reply has a second range, so 0:101:1000:5:100 is refused.
        if (!ParseUnsigned(parts[next++], &value) || unit->layout != EQueryLayout::Bytes25)
            return false;
        unit->currentRange2Ma = static_cast<std::uint16_t>(value);
        unit->secondRangeFlag = 1;
    }
    unit->battery = battery;
    // Parts left over make the spec bad: 2:4097:q25:1000:5:100 has six parts, and next ends at 6.
    // The second test is for a spec of the address alone, as next starts at 2.
    return parts.size() == next || parts.size() <= 2;
}

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string s;
    char b[4];
    for (std::uint8_t c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        s += b;
    }
    if (!s.empty())
        s.pop_back();
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    SBatteryConfig battery;
    double scale = 1.0;
    double delayMs = 0.0;
    bool pace = false;
    bool printFrames = false;
    std::string link;
    std::vector<std::string> unitSpecs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](double* out) {
            // Moves i on to the value, so the loop does not take it for a unit. False when the
            // option is the last argument or its value is not a number as a whole.
            return i + 1 < argc && ParseNumber(argv[++i], out);
        };
        if (arg == "--scale") {
            if (!value(&scale) || scale <= 0)
                return Usage(), 2;
        } else if (arg == "--delay") {
            if (!value(&delayMs) || delayMs < 0)
                return Usage(), 2;
        } else if (arg == "--soc") {
            if (!value(&battery.stateOfCharge))
                return Usage(), 2;
        } else if (arg == "--capacity") {
            if (!value(&battery.capacityMah))
                return Usage(), 2;
        } else if (arg == "--pace") {
            pace = true;
        } else if (arg == "--frames") {
            printFrames = true;
        } else if (arg == "--link") {
            if (i + 1 >= argc)
                return Usage(), 2;
            link = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            Usage();
            return 2;
        } else {
            // Units are parsed after the loop, so --soc and --capacity count for every unit
            // wherever they stand on the command line.
            unitSpecs.push_back(arg);
        }
    }

    CUnitSimulator sim;
    sim.SetKeepFrames(false); // runs for hours; violations are kept and printed
    for (const std::string& spec : unitSpecs) {
        SUnitConfig unit;
        if (!ParseUnit(spec, battery, &unit)) {
            std::fprintf(stderr, "unitsim: bad unit \"%s\"\n", spec.c_str());
            Usage();
            return 2;
        }
        sim.AddUnit(unit);
    }
    sim.SetTimeScale(scale);
    sim.SetReplyDelay(SimTime(static_cast<long>(delayMs * 1000)));
    sim.SetWirePacing(pace);
    // The observers run on the serving thread once the line is started; they are set before Start
    // so that no frame gets past them.
    sim.SetViolationObserver([](const SViolation& v) {
        std::fprintf(stderr, "VIOLATION %.3f ms %s: %s [%s]\n", v.time.count() / 1000.0,
                     ViolationName(v.kind), v.text.c_str(), Hex(v.bytes).c_str());
    });
    if (printFrames) {
        sim.SetFrameObserver([](const SReceivedFrame& f) {
            std::fprintf(stderr, "frame %.3f ms [%s]\n", f.time.count() / 1000.0, Hex(f.bytes).c_str());
        });
    }

    // Signals are taken by sigwait below, not by the serving thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // The mask is set before Start because a new thread inherits it: a signal then stays pending
    // until sigwait takes it, instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "unitsim: %s\n", error.c_str());
        return 1;
    }
    const std::string slave = sim.SlavePath();
    // symlink fails when the name exists, so one left by an earlier run has to go first.
    if (!link.empty()) {
        ::unlink(link.c_str());
        if (::symlink(slave.c_str(), link.c_str()) != 0) {
            std::fprintf(stderr, "unitsim: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
            sim.Stop();
            return 1;
        }
    }
    std::printf("%s\n", slave.c_str());
    // Into a pipe stdout is buffered in full, and a script waiting for the path would not see it
    // while the line is served.
    std::fflush(stdout);

    int sig = 0;
    sigwait(&signals, &sig);
    sim.Stop();
    if (!link.empty())
        ::unlink(link.c_str());
    const std::size_t violations = sim.Violations().size();
    const SLineStatistics st = sim.Statistics();
    std::fprintf(stderr, "unitsim: %llu frames, %llu bytes in, %llu bytes out, %zu violations\n",
                 static_cast<unsigned long long>(st.frames), static_cast<unsigned long long>(st.bytesIn),
                 static_cast<unsigned long long>(st.bytesOut), violations);
    // Status 3 tells a script that the station broke a rule; 1 is a failed start or link, 2 a bad
    // command line.
    return violations ? 3 : 0;
}
