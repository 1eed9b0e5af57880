#include "QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdlib>
#include <optional>
#include <string>

#include "WindowText.h"
#include "records/LogFile.h"
#include "records/ResString.h"

namespace QtTranslation {

namespace {

// Qt's translations of some versions hold the file pickers' type texts
// ("Folder", "Drive", "File") only under the file dialog, while Qt asks for
// them under the icon provider: the dialog's texts stand in.
class CQtBaseTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override
    {
        QString text = QTranslator::translate(context, sourceText, disambiguation, n);
        if (text.isEmpty() && qstrcmp(context, "QAbstractFileIconProvider") == 0)
            text = QTranslator::translate("QFileDialog", sourceText, disambiguation, n);
        return text;
    }
};

// An environment variable set for the life of the object, then as before.
class CScopedVariable {
public:
    CScopedVariable(const char* name, const QString& value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.toLocal8Bit().constData(), 1);
    }
    ~CScopedVariable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    CScopedVariable(const CScopedVariable&) = delete;
    CScopedVariable& operator=(const CScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

QString InterfaceLocale() { return QString::fromStdString(LoadResString(WindowText::kQtLocale)).trimmed(); }

void UseLocale(const QString& locale)
{
    if (locale.isEmpty()) return;
    {
        // Qt takes the system locale from these the first time it is asked,
        // and keeps it.
        const CScopedVariable all("LC_ALL", locale);
        const CScopedVariable languages("LANGUAGE", locale);
        const QLocale system = QLocale::system();
        (void)system.uiLanguages();
    }
    if (QLocale::system().name() != QLocale(locale).name())
        CLogFile::Instance().WriteLog(LOG_WARN, "QtTranslation::UseLocale the system locale stays %s, not %s",
                                      QLocale::system().name().toUtf8().constData(), locale.toUtf8().constData());
    QLocale::setDefault(QLocale(locale));
}

bool Install(QCoreApplication& app, const QString& locale)
{
    if (locale.isEmpty()) return false;
    // Owned by the application, so it lives as long as the texts are used.
    auto* translator = new CQtBaseTranslator(&app);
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
