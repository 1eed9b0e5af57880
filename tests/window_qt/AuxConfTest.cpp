// The auxiliary connection dialog and the device tree's auxiliary menu.
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTreeWidget>
#include <filesystem>
#include <gtest/gtest.h>

#include "records/AppPaths.h"
#include "records/ZorAppModule.h"
#include "tests/editors_qt/RecordingHost.h"
#include "tests/support/TempDir.h"
#include "window/AuxMgr.h"
#include "window/qt/AuxConf.h"
#include "window/qt/AuxTreeMenu.h"

namespace {

TEST(AuxConf, OpensOnTheStoredValuesAndTheBaudRateEntryThatMatches)
{
    // The 57600 row pins the fallback: a stored rate other than 9600 and 115200 opens on 115200.
    const struct {
        int stored;
        const char* shown;
    } cases[] = {{9600, "9600"}, {115200, "115200"}, {57600, "115200"}};
    for (const auto& c : cases) {
        CAuxConf dialog(SAuxConfValues{"COM4", c.stored, -2});
        EXPECT_EQ(QString::fromLatin1(c.shown), dialog.BaudRateList()->currentText()) << c.stored;
        EXPECT_EQ(QStringLiteral("COM4"), dialog.PortEdit()->text());
        EXPECT_EQ(QStringLiteral("-2"), dialog.LinkUnitEdit()->text());
    }
    CAuxConf dialog(SAuxConfValues{"COM12", 9600, 3});
    EXPECT_EQ(QStringLiteral("AUX连接设置"), dialog.windowTitle());
    dialog.show();
    // QImage::save creates no folders, so without this the picture fails wherever the artifact
    // folder does not exist yet.
    QDir().mkpath(QStringLiteral(ZOR_ARTIFACT_DIR));
    ASSERT_TRUE(dialog.grab().toImage().save(QStringLiteral(ZOR_ARTIFACT_DIR "/aux_conf.png")));
}

// Gives each test an empty application folder. The folder setting is global, so TearDown resets
// it, after unloading the module that may have been loaded from there; m_app itself goes only once
// TearDown is over.
class AuxTreeMenuTest : public testing::Test {
protected:
    void SetUp() override { AppPaths::SetAppFolder(m_app.Path()); }
    void TearDown() override
    {
        m_aux.Unload();
        AppPaths::SetAppFolder("");
    }

    TempDir m_app;
    CAuxMgr m_aux{_Module};
    RecordingHost m_host;
    QTreeWidget m_tree;
};

TEST_F(AuxTreeMenuTest, WithoutTheModuleThereIsNoMenu)
{
    // The folder is still empty here, so there is no module to load; Popup then returns false and
    // the host records no menu.
    m_aux.LoadAuxDll(m_app.Path());
    EXPECT_FALSE(CAuxTreeMenu::Popup(&m_tree, QPoint(10, 10), "COM3", m_aux));
    EXPECT_TRUE(m_host.TakeLog().isEmpty());
}

TEST_F(AuxTreeMenuTest, TheItemOpensTheDialogOnTheComNodesPortAndOkStoresTheSettings)
{
    std::filesystem::copy_file(ZOR_AUX_MODULE, m_app / "AuxDll.so");
    ASSERT_TRUE(m_aux.LoadAuxDll(m_app.Path()));
    m_host.menuChoice = QStringLiteral("指定AUX所属测试仪");
    QString shownPort;
    // Runs inside Popup while the dialog is open, so the captured locals are still alive. The cast
    // is unchecked and relies on CAuxConf being the dialog that Popup opens.
    m_host.onDialog = [&](QDialog& dialog) {
        auto& conf = static_cast<CAuxConf&>(dialog);
        shownPort = conf.PortEdit()->text();
        // Entry 0 is 9600, as the stored rate below confirms.
        conf.BaudRateList()->setCurrentIndex(0);
        conf.LinkUnitEdit()->setText(QStringLiteral("6"));
        conf.accept();
    };
    EXPECT_TRUE(CAuxTreeMenu::Popup(&m_tree, QPoint(10, 10), "COM3", m_aux));
    EXPECT_EQ((QStringList{QStringLiteral("menu:指定AUX所属测试仪"), QStringLiteral("run:AUX连接设置")}),
              m_host.TakeLog());
    EXPECT_EQ(QStringLiteral("COM3"), shownPort);
    const auto settings = _Module.GetAuxSettings();
    EXPECT_EQ("COM3", settings.strPort);
    EXPECT_EQ(9600, settings.nBaudRate);
    EXPECT_EQ(6, settings.nLinkUnit);
}

TEST_F(AuxTreeMenuTest, ClosingTheMenuWithoutTheItemChangesNothing)
{
    std::filesystem::copy_file(ZOR_AUX_MODULE, m_app / "AuxDll.so");
    ASSERT_TRUE(m_aux.LoadAuxDll(m_app.Path()));
    // With menuChoice left unset no item is picked, yet Popup returns true: the result tells that
    // the menu came up, not that something was chosen.
    EXPECT_TRUE(CAuxTreeMenu::Popup(&m_tree, QPoint(10, 10), "COM3", m_aux));
    EXPECT_EQ(QStringList{QStringLiteral("menu:指定AUX所属测试仪")}, m_host.TakeLog());
    // Only the module was copied into the folder, so a settings file here could only come from a
    // store.
    EXPECT_FALSE(FileExists(m_app / "ZorControl.ini"));
}

} // namespace
