// The auxiliary module, loaded for real: the project's own test module is
// copied into the application folder of each test.
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "records/AppPaths.h"
#include "records/ZorAppModule.h"
#include "tests/support/TempDir.h"
#include "window/AuxAssign.h"
#include "window/AuxMgr.h"

namespace {

// Answers the dialog with set values, or cancels; keeps what it was shown.
class CScriptedDialog : public IAuxConfDialog {
public:
    // The preset is recorded before the confirm check, so a cancelled dialog still tells the test
    // what it was shown. On cancel the caller's values stay as they came in.
    bool Edit(SAuxConfValues& values) override
    {
        m_shown = values;
        ++m_nShown;
        if (!m_bConfirm) return false;
        values = m_answer;
        return true;
    }

    bool m_bConfirm = true;
    SAuxConfValues m_answer;
    SAuxConfValues m_shown;
    int m_nShown = 0;
};

// Gives each test a temporary application folder and a manager of its own. AppPaths is pointed at
// the folder before the test body runs, since the settings file and the module are both looked for
// there.
class AuxMgrTest : public testing::Test {
protected:
    void SetUp() override { AppPaths::SetAppFolder(m_app.Path()); }
    void TearDown() override
    {
        // The module is unloaded while its folder still exists. The environment variable and the
        // application folder belong to the whole process, so leaving them set would carry them
        // into the next test.
        m_aux.Unload();
        unsetenv("AUXDLL_TEST_REFUSE");
        AppPaths::SetAppFolder("");
    }

    // Without an overwrite option copy_file throws when the target exists, so a test can call this
    // once.
    void PutModule() { std::filesystem::copy_file(ZOR_AUX_MODULE, m_app / "AuxDll.so"); }

    // What the loaded module was called with so far.
    std::string ModuleCalls() const
    {
        // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking
        // does not load it. A handle still counts as a reference and must be closed, or a later
        // Unload would leave the library mapped. The text is copied into a string before that
        // close.
        void* handle = dlopen((m_app / "AuxDll.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return "(not loaded)";
        auto calls = reinterpret_cast<const char* (*)()>(dlsym(handle, "AuxDllTestCalls"));
        std::string text = calls ? calls() : "(no record)";
        dlclose(handle);
        return text;
    }

    std::string Ini() const { return ReadWholeFile(m_app / "ZorControl.ini"); }

    // Declared before the manager, so it is destroyed after it and the folder outlives the
    // manager.
    TempDir m_app;
    CAuxMgr m_aux{_Module};
};

TEST_F(AuxMgrTest, WithoutTheModuleNothingLoadsAndTheTreeHasNoMenu)
{
    EXPECT_FALSE(m_aux.LoadAuxDll(m_app.Path()));
    EXPECT_FALSE(m_aux.IsLoaded());
    CAuxAssign assign(m_aux);
    EXPECT_FALSE(assign.HasMenu());
    CScriptedDialog dialog;
    EXPECT_FALSE(assign.OnAuxAssign("COM3", dialog));
    // A count of 0 shows that the assignment was refused before the dialog opened, not cancelled
    // in it.
    EXPECT_EQ(0, dialog.m_nShown);
    EXPECT_FALSE(m_aux.AssignChannel(0, 2, 7));
    EXPECT_FALSE(FileExists(m_app / "ZorControl.ini"));
}

TEST_F(AuxMgrTest, AModuleThatRefusesItsInformationStaysUnloaded)
{
    PutModule();
    // Set before the load, because the refusal is expected within LoadAuxDll itself and the module
    // reads the environment of this same process.
    setenv("AUXDLL_TEST_REFUSE", "1", 1);
    EXPECT_FALSE(m_aux.LoadAuxDll(m_app.Path()));
    EXPECT_FALSE(m_aux.IsLoaded());
    EXPECT_FALSE(CAuxAssign(m_aux).HasMenu());
}

TEST_F(AuxMgrTest, TheModuleLoadsWithTheDefaultSettingsAndTheMenuShows)
{
    PutModule();
    ASSERT_TRUE(m_aux.LoadAuxDll(m_app.Path()));
    EXPECT_TRUE(CAuxAssign(m_aux).HasMenu());
    // No settings file exists in this folder, so the three values are the defaults.
    EXPECT_EQ("COM1", m_aux.Port());
    EXPECT_EQ(115200, m_aux.BaudRate());
    EXPECT_EQ(1, m_aux.LinkUnit());
    // Loading only reads the table.
    EXPECT_EQ("", ModuleCalls());
    m_aux.Unload();
    EXPECT_FALSE(m_aux.IsLoaded());
    EXPECT_FALSE(CAuxAssign(m_aux).HasMenu());
    EXPECT_FALSE(m_aux.AssignChannel(0, 0, 1));
}

TEST_F(AuxMgrTest, TheGridCommandOnTheLinkedUnitCallsEntriesNineSixSeven)
{
    PutModule();
    ASSERT_TRUE(m_aux.LoadAuxDll(m_app.Path()));
    // Unit address 1 is unit number 2, not the linked unit 1.
    EXPECT_FALSE(m_aux.AssignChannel(1, 2, 4242));
    EXPECT_EQ("", ModuleCalls());
    // Address 0 is unit 1, the linked one. Channel index 2 becomes channel number 3, both in
    // Channel() and at the end of the param record, and 4242 is passed on unchanged as the window
    // value. The record also fixes the order: param, window, run.
    EXPECT_TRUE(m_aux.AssignChannel(0, 2, 4242));
    EXPECT_EQ(3, m_aux.Channel());
    EXPECT_EQ("param 1 COM1 115200 1 3;window 4242;run;", ModuleCalls());
}

TEST_F(AuxMgrTest, TheRecordCarriesAtMostTwentyTwoCharactersOfThePort)
{
    m_aux.SetPort("/dev/serial/by-id/usb-FTDI-0001");
    // MakeParam works without a loaded module. The 22 characters kept end at "usb-"; reading
    // szPort as a C string also needs a terminator behind them.
    const st_AuxParam param = m_aux.MakeParam();
    EXPECT_EQ(1, param.byValid);
    EXPECT_EQ("/dev/serial/by-id/usb-", std::string(param.szPort));
}

TEST_F(AuxMgrTest, TheDialogOnAComNodePresetsItsPortAndOkWritesTheAuxKeys)
{
    // Written before the load, which is when the manager reads it. All three values differ from
    // the defaults, so a preset taken from a default would show.
    WriteWholeFile(m_app / "ZorControl.ini", "[AUX]\r\nCOM=COM7\r\nBAUDRATE=9600\r\nLINK_UNIT=4\r\n");
    PutModule();
    ASSERT_TRUE(m_aux.LoadAuxDll(m_app.Path()));
    CAuxAssign assign(m_aux);

    CScriptedDialog dialog;
    // The rate and the unit differ from those in the file, so finding them there later proves that
    // OK wrote them.
    dialog.m_answer = SAuxConfValues{"COM3", 115200, 5};
    ASSERT_TRUE(assign.OnAuxAssign("COM3", dialog));
    // The port comes from the node that was clicked, not from the stored COM7, while rate and unit
    // still come from the file.
    EXPECT_EQ("COM3", dialog.m_shown.strPort);
    EXPECT_EQ(9600, dialog.m_shown.nBaudRate);
    EXPECT_EQ(4, dialog.m_shown.nLinkUnit);

    const std::string ini = Ini();
    EXPECT_NE(std::string::npos, ini.find("COM=COM3")) << ini;
    EXPECT_NE(std::string::npos, ini.find("BAUDRATE=115200")) << ini;
    EXPECT_NE(std::string::npos, ini.find("LINK_UNIT=5")) << ini;

    // Read back by a fresh manager, as the next start does.
    CAuxMgr next(_Module);
    ASSERT_TRUE(next.LoadAuxDll(m_app.Path()));
    EXPECT_EQ("COM3", next.Port());
    EXPECT_EQ(115200, next.BaudRate());
    EXPECT_EQ(5, next.LinkUnit());
}

TEST_F(AuxMgrTest, OnAUsbNodeThePortComesFromTheSettingsAndCancelWritesNothing)
{
    WriteWholeFile(m_app / "ZorControl.ini", "[AUX]\r\nCOM=COM7\r\n");
    PutModule();
    ASSERT_TRUE(m_aux.LoadAuxDll(m_app.Path()));
    CScriptedDialog dialog;
    dialog.m_bConfirm = false;
    EXPECT_FALSE(CAuxAssign(m_aux).OnAuxAssign("USB12345", dialog));
    EXPECT_EQ(1, dialog.m_nShown);
    // A node name that is not a COM port gives no preset, so the stored COM7 is shown. The file
    // has no rate or unit, so those two fall back to 115200 and 1.
    EXPECT_EQ("COM7", dialog.m_shown.strPort);
    EXPECT_EQ(115200, dialog.m_shown.nBaudRate);
    EXPECT_EQ(1, dialog.m_shown.nLinkUnit);
    // The whole file is compared, so even adding the missing keys with their defaults would fail
    // here.
    EXPECT_EQ("[AUX]\r\nCOM=COM7\r\n", Ini());
}

TEST(AuxConfForm, TheBaudRateListOpensOnTheStoredRateElseOn115200)
{
    const auto& entries = CAuxConfForm::BaudRateEntries();
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("9600", entries[CAuxConfForm::BaudRateIndex(9600)]);
    EXPECT_EQ("115200", entries[CAuxConfForm::BaudRateIndex(115200)]);
    EXPECT_EQ("115200", entries[CAuxConfForm::BaudRateIndex(57600)]);
    EXPECT_EQ("115200", entries[CAuxConfForm::BaudRateIndex(0)]);
    // A rate that is neither entry is stored as 115200 after OK.
    EXPECT_EQ(115200, CAuxConfForm::Accept("COM1", CAuxConfForm::BaudRateIndex(57600), "1").nBaudRate);
    // Accept takes a list index, not a rate: index 0 is the 9600 entry.
    EXPECT_EQ(9600, CAuxConfForm::Accept("COM1", 0, "1").nBaudRate);
}

TEST(AuxConfForm, OkTakesTheEditTexts)
{
    // The unit text must be a number as a whole: "12ab" gives 0, not 12, while a sign is accepted.
    // The long port is cut to its first 19 characters.
    const struct {
        const char* port;
        const char* unit;
        const char* expectPort;
        int expectUnit;
    } cases[] = {
        {"COM2", "3", "COM2", 3},
        {"COM2", "-2", "COM2", -2},
        {"COM2", "+7", "COM2", 7},
        {"COM2", "", "COM2", 0},
        {"COM2", "x1", "COM2", 0},
        {"COM2", "12ab", "COM2", 0},
        {"/dev/ttyUSB0-with-a-long-name", "1", "/dev/ttyUSB0-with-a", 1},
    };
    for (const auto& c : cases) {
        const SAuxConfValues values = CAuxConfForm::Accept(c.port, 1, c.unit);
        EXPECT_EQ(c.expectPort, values.strPort) << c.port;
        EXPECT_EQ(c.expectUnit, values.nLinkUnit) << c.unit;
    }
    EXPECT_EQ("-5", CAuxConfForm::LinkUnitText(-5));
}

} // namespace
