#pragma once
#include <QWidget>
#include <map>
#include <string>

#include "HostPrompts.h"
#include "editors/IExchangeControls.h"
#include "editors/StepPageLogic.h"

class CStepsListCtrl;

// The settings page of the step program sheet ("工步设置"): the step list,
// the start step, record conditions, protection limits, basic information,
// and the backup and database-file buttons. It edits the caller's program
// in place.
class CSetStepPage : public QWidget, public IExchangeControls {
    Q_OBJECT
public:
    CSetStepPage(st_StepJob& job, u8 programPresent, std::string vqbBaseFolder, QWidget* parent = nullptr,
                 CStepPageLogic::Variant variant = CStepPageLogic::Variant::Normal);

    // IExchangeControls, by control id.
    std::string GetText(int controlId) const override;
    void SetText(int controlId, const std::string& text) override;
    bool IsChecked(int controlId) const override;
    void SetChecked(int controlId, bool checked) override;
    void SetEnabled(int controlId, bool enabled) override;

    QWidget* Control(int controlId) const;
    CStepsListCtrl* StepList() const { return m_list; }
    CStepPageLogic& Logic() { return m_logic; }

    bool OnApply();
    void ClearSteps();
    int SaveStepsFile();
    int LoadStepsFile();
    void OnBakSetting();
    void OnVqbSet();

    // The database-file choice: folder and name out, naming mode returned.
    u8 GetVqbSetting(std::string& folder, std::string& name) const;
    std::string GetSpecificCapacity() { return m_logic.SpecificCapacity(); }

private:
    void Register(int id, QWidget* widget);
    static void AttachNumberFilter(int valueId, QWidget* box);
    void BuildControls();

    CStepPageLogic m_logic;
    CHostPrompts m_prompts;
    CStepsListCtrl* m_list;
    std::map<int, QWidget*> m_controls;
    std::string m_vqbBaseFolder;
    std::string m_vqbFolder;
    std::string m_vqbFileName;
    u8 m_vqbDefaultName = 1;
};
