#pragma once
#include <QObject>
#include <QString>

#include "records/StepJob.h"
#include "window/IGridCommandTarget.h"

class CStation;
class QWidget;

// Carries out the commands of the channel grid's context menu over the
// station: the sheets and dialogs of each command run modally over the
// active window (through the dialog host), then the station operation runs
// on the line, the selection or the command cell of the context. The work
// copy of a program is kept from one command to the next, as each command
// loads the command cell's program into it first.
class CGridCommands : public QObject, public IGridCommandTarget {
    Q_OBJECT
public:
    // Goes with `parentWindow`, which its dialogs open over when no window is active.
    explicit CGridCommands(CStation& station, QWidget* parentWindow = nullptr);

    void OnGridCommand(int commandId, const SGridCommandContext& context) override;

    // The analysis program that opens a data file: beside the station.
    static QString AnalysisProgram();

    const st_StepJob& Job() const { return m_Job; }

    void Start(const SGridCommandContext& context);
    void BatchStart(const SGridCommandContext& context);
    void ChangeProgram(const SGridCommandContext& context);
    void CopySteps(const SGridCommandContext& context);
    void Stop(const SGridCommandContext& context);
    void Resume(const SGridCommandContext& context);
    void Jump(const SGridCommandContext& context);
    void Move(const SGridCommandContext& context);
    void ChannelInfo(const SGridCommandContext& context);
    void BackupSettings(const SGridCommandContext& context);
    void BackupNow(const SGridCommandContext& context);
    void ExportExcel(const SGridCommandContext& context);
    void OpenData(const SGridCommandContext& context);
    // The auxiliary module watches the command channel (its linked unit only).
    void AuxChannel(const SGridCommandContext& context);

private:
    // The command cell's program into the work copy; whether it had one.
    bool LoadProgram(const SGridCommandContext& context);
    QWidget* Parent() const;
    std::string LineFolder(const SGridCommandContext& context) const;
    std::string JobFileName() const;
    // The database file of a start, from the database-file choice.
    std::wstring DatabasePath(const SGridCommandContext& context, const std::string& folder,
                              const std::string& name, u8 mode) const;
    // Runs the channel selection for the dynamic sheet.
    static bool ChooseChannels(QWidget* parent, int units, st_UnitChlMask& mask);

    CStation& m_station;
    QWidget* m_pParent;
    st_StepJob m_Job;
};
