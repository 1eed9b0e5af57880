// What the scripts preloaded into the station program share: the verdict
// file the test reads, the steps run from the event loop, waiting for the
// window, pictures, finding widgets by their object names, the cells of item
// views, mouse work on the grid, the start of a step program through the
// grid's context menu and the close of the window.
//   ZOR_E2E_VERDICT   the verdict file (one "ok ..." or "fail ..." a line,
//                     "done" or "failed" at the end)
//   ZOR_E2E_PICTURES  the folder for the pictures
// Nothing of the station is linked in: only Qt and what the window shows.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class QAbstractItemView;
class QFileDialog;
class QTreeWidgetItem;
class QWidget;

class CScriptBase : public QObject {
public:
    CScriptBase();

    // The first step, run once the application's event loop runs.
    virtual void Begin() = 0;

    // Creates the script `TScript` in the application when the test asked
    // for one; for Q_COREAPP_STARTUP_FUNCTION.
    template <class TScript>
    static void Start()
    {
        if (qEnvironmentVariableIsEmpty("ZOR_E2E_VERDICT")) return;
        auto* script = new TScript;
        script->setParent(QCoreApplication::instance());
        QTimer::singleShot(0, script, [script] { script->Begin(); });
    }

protected:
    using Next = std::function<void()>;

    // ------------------------------------------------------------ steps

    void Step(const Next& next, int delayMs = 0);

    template <class TScript>
    void Step(void (TScript::*next)(), int delayMs = 0)
    {
        Step(Bound(next), delayMs);
    }

    // Polls `done` every 50 ms; after `limitMs` notes the failure, with what
    // `state` tells of the window then, and ends.
    void WaitUntil(const std::function<bool()>& done, const Next& next, const QString& what, int limitMs = 20000,
                   const std::function<QString()>& state = {});

    template <class TScript>
    void WaitUntil(const std::function<bool()>& done, void (TScript::*next)(), const QString& what,
                   int limitMs = 20000, const std::function<QString()>& state = {})
    {
        WaitUntil(done, Bound(next), what, limitMs, state);
    }

    // ------------------------------------------------------------ verdict

    // One line of the verdict file.
    void Write(const QString& line);
    void Note(bool ok, const QString& what);
    bool Check(bool ok, const QString& what);
    // The last line; a failed run leaves no window behind.
    void Finish();

    // A picture of the widget into the pictures folder; none without a name.
    void Picture(QWidget* widget, const QString& name);

    // ------------------------------------------------------------ the window

    // Looks for the shown main frame; true once it is there.
    bool FindFrame();

    template <class T>
    T* Find(const char* name) const
    {
        return m_pFrame ? m_pFrame->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    // The tree's node of a line (its text begins with the line's name).
    QTreeWidgetItem* LineNode(const QString& line) const;
    // Clicks the line's node in the tree, as the operator picks it.
    void ClickLine(const QString& line);
    // Every cell text of an item view.
    static QStringList Cells(QAbstractItemView* view);
    // A cell of the channel list, by the text of its row's first cell.
    QString ListCell(const QString& channel, int column) const;
    QString Status() const;
    void SelectTab(int index);

    // A mouse event straight to a widget, as the window system hands it on.
    static void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button);
    // A band dragged with the left button from one point to another.
    static void Band(QWidget* widget, QPoint from, QPoint to);

    // Chooses Start from the grid's context menu at `at`, opens the step
    // program file `job` in the step sheet and confirms it. The menu and the
    // dialogs are modal: a watcher works them while they run. The pictures
    // of the sheet, as it opens and once loaded, are taken when named.
    // `startItem` and `openButton` are the menu item's and the sheet's button
    // texts in the window's language. Returns how far it came: 4 when the
    // sheet was confirmed.
    int StartThroughGrid(QWidget* cells, QPoint at, const QString& job, const QString& sheetPicture = {},
                         const QString& loadedPicture = {}, const QString& startItem = QStringLiteral("启动"),
                         const QString& openButton = QStringLiteral("打开文件(&O)"));

    // Closes the window and answers the question box with `answer` when one
    // comes (counted in m_nQuestions, its text in m_strQuestion, its buttons'
    // texts in m_strQuestionButtons, its picture taken when named); `then`
    // runs once the close returned.
    void CloseAnswering(QMessageBox::StandardButton answer, const QString& picture, const Next& then);

    // When set, StartThroughGrid calls it at each tick while the step
    // sheet's file picker stays open, before the program's path goes in: the
    // picker is answered once it returns true, or after 10 s (a failure, with
    // what m_strFilesState tells then).
    std::function<bool(QFileDialog&)> m_CheckFiles;
    QString m_strFilesState;

    QMainWindow* m_pFrame = nullptr;
    int m_nFailures = 0;
    int m_nQuestions = 0;
    QString m_strQuestion;
    QStringList m_strQuestionButtons;

private:
    template <class TScript>
    Next Bound(void (TScript::*fn)())
    {
        return [script = static_cast<TScript*>(this), fn] { (script->*fn)(); };
    }

    QFile m_Verdict;
    QString m_Pictures;
    int m_nWaited = 0;
};
