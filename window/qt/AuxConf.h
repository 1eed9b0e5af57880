#pragma once
#include <QDialog>

#include "window/AuxAssign.h"

class QComboBox;
class QLineEdit;

// The auxiliary connection dialog: the serial port, the baud rate and the
// linked unit of the auxiliary channel, on the caller's copies.
class CAuxConf : public QDialog {
    Q_OBJECT
public:
    CAuxConf(const SAuxConfValues& values, QWidget* parent = nullptr);

    // What OK takes from the controls.
    SAuxConfValues Values() const;

    QLineEdit* PortEdit() const { return m_pPort; }
    QComboBox* BaudRateList() const { return m_pBaudRate; }
    QLineEdit* LinkUnitEdit() const { return m_pLinkUnit; }

private:
    QLineEdit* m_pPort = nullptr;
    QComboBox* m_pBaudRate = nullptr;
    QLineEdit* m_pLinkUnit = nullptr;
};

// Runs the dialog modally through the dialog host, over `parent`.
class CQtAuxConfDialog : public IAuxConfDialog {
public:
    explicit CQtAuxConfDialog(QWidget* parent) : m_pParent(parent) {}
    bool Edit(SAuxConfValues& values) override;

private:
    QWidget* m_pParent;
};
