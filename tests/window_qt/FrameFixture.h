#pragma once
// The main frame over lines on pseudo-terminals of the unit simulator, in a
// temporary application folder, with a recording dialog host.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

#include "tests/editors_qt/RecordingHost.h"
#include "tests/engine/MappedLinesFolder.h"
#include "tests/engine/SearchUntilFound.h"
#include "tests/support/LongChargeJob.h"
#include "tests/support/TempDir.h"
#include "records/AppPaths.h"
#include "records/Crc32Dll.h"
#include "records/LogFile.h"
#include "records/StepJob.h"
#include "records/ZorStep.h"
#include "tools/unitsim/UnitSimulator.h"
#include "window/qt/MainFrame.h"

class FrameFixture : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CCrc32Dll::Instance().Load());
        m_Sources = UseMappedLinesFolder(m_Dir);
        AppPaths::SetStateFolder(m_Dir / "state");
    }
    void TearDown() override
    {
        m_pFrame.reset();
        AppPaths::SetAppFolder(std::string());
        CLogFile::Instance().Init("");
    }

    // Lines COM61 and COM62 with the units given (address, firmware,
    // current range); each line probes addresses 0 to 3.
    struct SUnit {
        u8 address;
        u32 firmware;
        u32 currentMa;
    };
    void StartLines(const std::vector<SUnit>& first, const std::vector<SUnit>& second)
    {
        std::string error;
        for (auto [sim, units] : {std::pair{&m_First, &first}, std::pair{&m_Second, &second}}) {
            for (const SUnit& unit : *units) {
                unitsim::SUnitConfig config = unitsim::SUnitConfig::ForFirmware(unit.address, unit.firmware);
                config.currentRangeMa = unit.currentMa;
                sim->AddUnit(config);
            }
            sim->SetStationTiming(unitsim::SStationTiming{.tick = unitsim::SimTime{0}});
            ASSERT_TRUE(sim->Start(&error)) << error;
        }
        WriteWholeFile(m_Dir / "ZorControl.ini", "[PORTS]\r\nCOM61=" + m_First.SlavePath() + "\r\nCOM62=" +
                                                     m_Second.SlavePath() + "\r\n[DEVICE]\r\nCOM61=3\r\nCOM62=3\r\n");
        m_Units = {{"COM61", first.size()}, {"COM62", second.size()}};
    }

    // Until both lines' searches have found the units of their simulators
    // (and the lines sample them), searched again when one came up short.
    bool WaitForUnits()
    {
        return SearchUntilFound(m_pFrame->Station(), m_Units, [](const std::function<bool()>& done) { return WaitFor(done); });
    }

    void MakeFrame()
    {
        m_pFrame = std::make_unique<CMainFrame>(m_Sources);
        m_pFrame->resize(1100, 720);
        m_pFrame->show();
    }

    static bool WaitFor(const std::function<bool()>& done, int limitMs = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > limitMs) return false;
            QTest::qWait(20);
        }
        return true;
    }

    static void Save(QWidget& widget, const QString& name)
    {
        QDir().mkpath(QStringLiteral(ZOR_ARTIFACT_DIR));
        widget.grab().save(QStringLiteral(ZOR_ARTIFACT_DIR "/") + name);
    }

    // A charge that runs through the whole test.
    TempDir m_Dir;
    CQueryDevice::Sources m_Sources;
    RecordingHost m_Host;
    unitsim::CUnitSimulator m_First;
    unitsim::CUnitSimulator m_Second;
    std::unique_ptr<CMainFrame> m_pFrame;
    std::map<std::string, size_t> m_Units; // of each line's simulator
};
