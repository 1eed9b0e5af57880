#pragma once

// The station settings a channel runs a test by. A channel takes them when a
// test starts, so that a test runs to its end by the settings it began with
// while a change of the settings reaches the next one.
struct st_ChlSettings {
    // A cycle step's pass count is repeats after the first pass (off: passes
    // in all).
    bool bCycle = true;
    // Records also go to the test's database.
    bool bAccessDbMode = false;
    // Each channel keeps a mirror backup of its data file.
    bool bEnableBakFile = false;

    // The settings as the settings file holds them now.
    static st_ChlSettings FromSettingsFile();
};
