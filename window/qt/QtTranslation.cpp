#include "QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "WindowText.h"
#include "records/LogFile.h"
#include "records/ResString.h"

namespace QtTranslation {

QString InterfaceLocale() { return QString::fromStdString(LoadResString(WindowText::kQtLocale)).trimmed(); }

bool Install(QCoreApplication& app, const QString& locale)
{
    if (locale.isEmpty()) return false;
    // Owned by the application, so it lives as long as the texts are used.
    auto* translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_") + locale, folder)) {
        if (!locale.startsWith(QLatin1String("en")))
            CLogFile::Instance().WriteLog(LOG_WARN, "QtTranslation: no qtbase_%s in %s",
                                          locale.toUtf8().constData(), folder.toUtf8().constData());
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace QtTranslation
