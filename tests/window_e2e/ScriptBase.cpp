/*
 * Drives the station program's window from inside its own event loop and logs what it finds to a
 * verdict file. A script is a chain of queued steps and polled waits, so the program keeps
 * handling events in between. Synthetic mouse events work the widgets, while timers answer the
 * modal menus, sheets and boxes. Failures add up in one counter, which Finish reads to choose the
 * last line and whether to exit.
 */
#include "ScriptBase.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

CScriptBase::CScriptBase()
    : m_Verdict(qEnvironmentVariable("ZOR_E2E_VERDICT")), m_Pictures(qEnvironmentVariable("ZOR_E2E_PICTURES"))
{
    m_Verdict.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
}

void CScriptBase::Step(const Next& next, int delayMs)
{
    // Goes through the event loop even with no delay, so the current step returns before the next
    // starts; `this` as context drops the step if the script is gone.
    QTimer::singleShot(delayMs, this, [next] { next(); });
}

// Polls `done` every 50 ms without blocking. The elapsed count is a member, so one wait may run at
// a time; both ways out set it back to zero for the next.
void CScriptBase::WaitUntil(const std::function<bool()>& done, const Next& next, const QString& what, int limitMs,
                            const std::function<QString()>& state)
{
    if (done()) {
        m_nWaited = 0;
        Note(true, what);
        Step(next);
        return;
    }
    // The first test comes at once, so a limit of 5000 fails on the 101st unmet test, when the
    // count reaches 5050, some five seconds in.
    if ((m_nWaited += 50) > limitMs) {
        m_nWaited = 0;
        Note(false, what + QStringLiteral(" (timed out") + (state ? QStringLiteral(": ") + state() : QString()) +
                        QLatin1Char(')'));
        Finish();
        return;
    }
    QTimer::singleShot(50, this, [=, this] { WaitUntil(done, next, what, limitMs, state); });
}

void CScriptBase::Write(const QString& line)
{
    m_Verdict.write((line + QLatin1Char('\n')).toUtf8());
    // Flushed line by line, so what was found is in the file even if the program ends abruptly.
    m_Verdict.flush();
}

void CScriptBase::Note(bool ok, const QString& what)
{
    Write((ok ? QStringLiteral("ok ") : QStringLiteral("fail ")) + what);
    if (!ok) ++m_nFailures;
}

bool CScriptBase::Check(bool ok, const QString& what)
{
    Note(ok, what);
    return ok;
}

// A failure noted earlier makes the last line "failed" and asks the event loop to end with 97.
// Otherwise the program stays up, and closing it is left to the script.
void CScriptBase::Finish()
{
    Write(m_nFailures ? QStringLiteral("failed") : QStringLiteral("done"));
    if (m_nFailures) QCoreApplication::exit(97);
}

void CScriptBase::Picture(QWidget* widget, const QString& name)
{
    if (!widget || m_Pictures.isEmpty() || name.isEmpty()) return;
    QDir().mkpath(m_Pictures);
    Note(widget->grab().save(m_Pictures + QLatin1Char('/') + name), QStringLiteral("picture ") + name);
}

bool CScriptBase::FindFrame()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("MainFrame") && widget->isVisible())
            m_pFrame = qobject_cast<QMainWindow*>(widget);
    return m_pFrame != nullptr;
}

// Matches the whole first word of the node's text: a node starting with COM61 answers to COM61,
// not to COM6. Null when the tree or the line isn't there, so a wait can poll it.
QTreeWidgetItem* CScriptBase::LineNode(const QString& line) const
{
    auto* tree = Find<QTreeWidget>("DockTreeView");
    if (!tree) return nullptr;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0).section(QLatin1Char(' '), 0, 0) == line) return tree->topLevelItem(i);
    return nullptr;
}

void CScriptBase::ClickLine(const QString& line)
{
    auto* tree = Find<QTreeWidget>("DockTreeView");
    QTreeWidgetItem* node = LineNode(line);
    // Scrolled first, because the click lands at viewport coordinates and needs the row in view.
    tree->scrollToItem(node);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
}

// Flattened row by row: with three columns, row 1 column 2 lands at index 5. No view gives an
// empty list.
QStringList CScriptBase::Cells(QAbstractItemView* view)
{
    QStringList texts;
    const QAbstractItemModel* model = view ? view->model() : nullptr;
    for (int r = 0; model && r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c) texts << model->index(r, c).data().toString();
    return texts;
}

QString CScriptBase::ListCell(const QString& channel, int column) const
{
    auto* list = Find<QAbstractItemView>("WatchListView");
    const QAbstractItemModel* model = list ? list->model() : nullptr;
    for (int r = 0; model && r < model->rowCount(); ++r)
        if (model->index(r, 0).data().toString() == channel) return model->index(r, column).data().toString();
    return QString();
}

QString CScriptBase::Status() const
{
    auto* bar = Find<QStatusBar>("StatusBar");
    return bar ? bar->currentMessage() : QString();
}

void CScriptBase::SelectTab(int index)
{
    if (auto* tabs = Find<QTabWidget>("ViewTabs")) tabs->setCurrentIndex(index);
}

void CScriptBase::Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void CScriptBase::Band(QWidget* widget, QPoint from, QPoint to)
{
    Mouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
    Mouse(widget, QEvent::MouseMove, (from + to) / 2, Qt::NoButton);
    Mouse(widget, QEvent::MouseMove, to, Qt::NoButton);
    Mouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton);
}

// Returns how far the start got: 0 no enabled item found, 1 item chosen, 2 open button found on
// the sheet, 3 path given to the picker, 4 sheet seen again and its Ok sought.
int CScriptBase::StartThroughGrid(QWidget* cells, QPoint at, const QString& job, const QString& sheetPicture,
                                  const QString& loadedPicture, const QString& startItem, const QString& openButton)
{
    int stage = 0;
    QElapsedTimer picking;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()); menu && stage == 0) {
            for (QAction* action : menu->actions())
                if (action->text().startsWith(startItem) && action->isEnabled()) {
                    stage = 1;
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                    return;
                }
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            Note(false, QStringLiteral("message while starting: ") + box->text());
            if (!box->buttons().isEmpty()) box->buttons().first()->click();
            return;
        }
        if (auto* files = qobject_cast<QFileDialog*>(modal); files && (stage == 2 || stage == 3)) {
            // An optional check of the picker, retried at each tick for up to ten seconds. A
            // failure is noted but the path is still entered, and the check is cleared so it
            // serves one picker.
            if (stage == 2 && m_CheckFiles) {
                if (!picking.isValid()) picking.start();
                const bool checked = m_CheckFiles(*files);
                if (!checked && picking.elapsed() < 10000) return;
                if (!checked) Note(false, QStringLiteral("file picker: ") + m_strFilesState);
                m_CheckFiles = nullptr;
            }
            // The path typed into the name box, as the operator would; again
            // at the next tick while the dialog stays.
            stage = 3;
            if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(job);
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
            return;
        }
        // Message boxes and file pickers are dialogs too, so they are sorted out before the rest
        // is taken for the step sheet.
        auto* sheet = qobject_cast<QDialog*>(modal);
        if (!sheet || qobject_cast<QFileDialog*>(modal)) return;
        if (stage == 1) {
            for (QPushButton* button : sheet->findChildren<QPushButton*>())
                if (button->text() == openButton) {
                    stage = 2;
                    Picture(sheet, sheetPicture);
                    // Queued, so this handler returns before the picker opens and later ticks can
                    // fill it in.
                    QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
                    return;
                }
        } else if (stage == 3) {
            stage = 4;
            Picture(sheet, loadedPicture);
            if (auto* buttons = sheet->findChild<QDialogButtonBox*>())
                QMetaObject::invokeMethod(buttons->button(QDialogButtonBox::Ok), &QPushButton::click,
                                          Qt::QueuedConnection);
        }
    });
    watcher.start(100);
    // The menu runs inside this click; the command, its sheet and the start
    // inside the menu's choice.
    QTest::mouseClick(cells, Qt::RightButton, {}, at);
    watcher.stop();
    return stage;
}

void CScriptBase::CloseAnswering(QMessageBox::StandardButton answer, const QString& picture, const Next& then)
{
    m_nQuestions = 0;
    // On the heap and with copied captures, because this function returns before the question
    // comes.
    auto* watcher = new QTimer(this);
    connect(watcher, &QTimer::timeout, this, [this, answer, picture, watcher] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->button(answer)) return;
        ++m_nQuestions;
        m_strQuestion = box->windowTitle() + QLatin1Char(':') + box->text();
        m_strQuestionButtons.clear();
        for (QAbstractButton* button : box->buttons()) m_strQuestionButtons << button->text();
        Picture(box, picture);
        watcher->deleteLater();
        box->button(answer)->click();
    });
    watcher->start(50);
    // close() may block in the modal question, so the watcher is started first and `then` runs
    // once close() returns, whether or not the window went.
    QTimer::singleShot(0, this, [this, then] {
        m_pFrame->close();
        if (then) then();
    });
}
