#pragma once
#include <QString>

class QCoreApplication;

// Qt's own texts (the standard buttons of message boxes, the file and folder
// pickers) in the interface language: the language's texts name the locale
// of Qt's translations, which are loaded from Qt's translations folder.
namespace QtTranslation {

// The locale the interface language asks for ("zh_CN"; "en" for Qt's own
// English, which needs no file).
QString InterfaceLocale();

// Installs Qt's translations of `locale` into `app`; false when there are
// none (the texts stay in English).
bool Install(QCoreApplication& app, const QString& locale);

} // namespace QtTranslation
