#pragma once
#include <QDialog>
#include <string>

#include "editors/StepPageLogic.h"
#include "records/StepJob.h"

class CSetStepPage;
class QPushButton;

// The modal sheet in which the operator writes the step program of one or
// more channels. It shows the settings page and adds clear, save and open
// buttons along its bottom edge; OK applies the page and stays open when the
// page refuses.
class CStepSheet : public QDialog {
    Q_OBJECT
public:
    enum : int { kSaveButton = 5000, kOpenButton = 5001, kClearButton = 5002 };

    CStepSheet(st_StepJob* job, u8 programPresent, const QString& title, int startPage, QWidget* parent,
               const std::string& vqbBaseFolder);

    u8 GetVqbSetting(std::string& folder, std::string& name) const;
    void GetSpecificCapacity(std::string& text) const;

    CSetStepPage* Page() const { return m_page; }
    QPushButton* Button(int id) const;

public Q_SLOTS:
    void accept() override;

protected:
    // For the variants of the sheet: their page instead of the normal one.
    CStepSheet(CSetStepPage* page, const QString& title, int startPage, QWidget* parent);
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnSave();
    void OnOpen();

    CSetStepPage* m_page;
    QPushButton* m_clear;
    QPushButton* m_save;
    QPushButton* m_open;
};
