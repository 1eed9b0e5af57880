#pragma once

class QDialog;
class QString;
class QWidget;

// The frame every step-program sheet shares: its one page in a tab, OK and
// Cancel below (OK shows the first page again before it accepts, so a
// refusal points at what the operator sees).
namespace SheetFrame {
void Build(QDialog& sheet, QWidget* page, const QString& title, int startPage);
}
