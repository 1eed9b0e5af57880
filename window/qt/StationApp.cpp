#include "StationApp.h"

#include <QApplication>
#include <QScreen>
#include <exception>
#include <memory>

#include "MainFrame.h"
#include "QtTranslation.h"
#include "records/LogFile.h"
#include "editors/qt/DialogText.h"
#include "window/StartupSequence.h"

namespace StationApp {

int Run(const CQueryDevice::Sources& sources)
{
    // Qt's own buttons and pickers speak the interface language too.
    if (QCoreApplication* app = QCoreApplication::instance())
        QtTranslation::Install(*app, QtTranslation::InterfaceLocale());
    std::unique_ptr<CMainFrame> frame;
    try {
        frame = std::make_unique<CMainFrame>(sources);
    } catch (const std::exception& error) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "StationApp::Run the main frame cannot be made: %s", error.what());
        return 0;
    }
    // The frame's own close ends the loop, not the last window.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(frame.get(), &CMainFrame::FrameDestroyed, qApp, [](int code) { QCoreApplication::exit(code); });
    frame->setWindowTitle(DialogText::Load(CStartupSequence::kTitleId));
    // Maximized also where no window manager maximizes (a virtual X server).
    if (QScreen* screen = frame->screen()) frame->setGeometry(screen->availableGeometry());
    frame->showMaximized();
    return QApplication::exec();
}

} // namespace StationApp
