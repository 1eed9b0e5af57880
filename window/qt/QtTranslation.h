#pragma once
#include <QString>

class QCoreApplication;

// Qt's own texts (the standard buttons of message boxes, the file and folder
// pickers), sizes and dates in the interface language: the language's texts
// name the locale of Qt's translations, which are loaded from Qt's
// translations folder, and the locale of Qt's number and date formats.
namespace QtTranslation {

// The locale the interface language asks for ("zh_CN"; "en" for Qt's own
// English, which needs no file).
QString InterfaceLocale();

// Makes `locale` the locale of every widget and the system locale Qt's file
// pickers show sizes and dates in. Runs before the application object is
// made: Qt reads the system locale once, at its first use. The C library's
// locale and the environment of the programs the station starts stay the
// operator's.
void UseLocale(const QString& locale);

// Installs Qt's translations of `locale` into `app`; false when there are
// none (the texts stay in English).
bool Install(QCoreApplication& app, const QString& locale);

} // namespace QtTranslation
