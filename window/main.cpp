// The station program: its services come up, the window runs, the services
// go down again.
#include <QApplication>
#include <clocale>

#include "window/StartupSequence.h"
#include "window/qt/QtTranslation.h"
#include "window/qt/StationApp.h"

int main(int argc, char** argv)
{
    CStartupSequence startup;
    // Without the CRC-32 library: 255, silently, before any window.
    if (!startup.Start()) return 255;
    // Qt's sizes and dates in the chosen language, before Qt reads the
    // system's.
    QtTranslation::UseLocale(QtTranslation::InterfaceLocale());
    int code = 0;
    {
        QApplication app(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        code = StationApp::Run();
    }
    startup.Finish();
    return code;
}
