#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace unitsim {

// The wire use of a line in consecutive windows after a start, from the
// bytes (both ways) that had passed the line at the start and at the end of
// each window:
// how soon the line reaches full use, and how far it falls back after that.
class CSimWireRamp {
public:
    // bytesPerSecond: what the wire carries; full: the share of it (0..1)
    // that counts as full use.
    CSimWireRamp(double bytesPerSecond, double full);

    // The requests that set a channel to work on a step.
    static bool IsStepCommand(std::uint8_t command);

    // The byte count at the start.
    void Begin(double bytes);
    // The byte count at the end of the next window, `seconds` after the
    // start. A reading no later than the last one ends no window.
    void EndWindow(double seconds, double bytes);

    std::size_t Windows() const { return m_Uses.size(); }
    double Use(std::size_t window) const { return m_Uses[window]; } // share of the wire
    double End(std::size_t window) const { return m_Ends[window]; } // seconds after the start
    // Seconds from the start to the end of the first window at or above
    // full use; none when no window got there.
    std::optional<double> FullAfter() const;
    // The lowest use of the windows after that first full one; none when
    // there is no full window or none after it.
    std::optional<double> LowestAfterFull() const;
    // How many windows after that first full one fell below full use.
    std::size_t BelowFullAfterFull() const;

private:
    std::optional<std::size_t> FirstFull() const;

    double m_dBytesPerSecond;
    double m_dFull;
    double m_dLastSeconds = 0;
    double m_dLastBytes = 0;
    std::vector<double> m_Ends;
    std::vector<double> m_Uses;
};

} // namespace unitsim
