#pragma once

#include "control/OperateSystemController.h"
#include "ui/controlpanel/OperateSystemForm.h"
#include "ui/controlpanel/OperateSystemFormUi.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/ProgressWait.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QStringList>
#include <QTreeWidget>
#include <QtTest/QtTest>

// The program started with its control-system panel, which F10 on the main
// window opens; the controller follows the window's context, as main()
// makes it. The tests of the panel's tabs build on it.
struct ControlPanelFixture
{
    // The program started and the controller attached to its context.
    bool startProgram()
    {
        if (!w.start())
            return false;
        OperateSystemController::instance()->attachContext(&w.context);
        return true;
    }
    // F10 on the main window; true when the panel is there.
    bool openPanel()
    {
        pressOnMain(Qt::Key_F10);
        return panel() != nullptr;
    }
    // A rebuild announced by the start-up would drop the rows a test holds:
    // waits until the controller has been quiet for a change delay. False
    // when it still announces after 20 rounds. On a busy machine the
    // controller's timer fires late: the quiet time to see follows the
    // machine's load (ProgressWait), or a late announcement would pass for
    // quiet.
    bool waitForQuiet()
    {
        for (int i = 0; i < 20; ++i) {
            QSignalSpy changed(OperateSystemController::instance(), &OperateSystemController::systemChanged);
            if (!ProgressWait::waitFor([&] { return !changed.isEmpty(); }, OperateSystemController::ChangeDelayMs + 300))
                return true;
        }
        return false;
    }
    void pressOnMain(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(w.window->windowHandle(), Qt::Key(key), modifiers);
    }
    OperateSystemForm *panel() { return qobject_cast<OperateSystemForm *>(w.context.controlSystemWindow()); }
    Ui::OperateSystemForm &ui() { return *panel()->form(); }
    QTreeWidget *tree() { return ui().treeWidget; }
    // Waits for the controller's (debounced) announcement of new addresses.
    bool settle()
    {
        QSignalSpy changed(OperateSystemController::instance(), &OperateSystemController::systemChanged);
        return ProgressWait::waitFor([&] { return !changed.isEmpty(); }, 5000);
    }
    // The tree row of a control address; null when it has none.
    QTreeWidgetItem *row(const QString &address)
    {
        QStringList segments = address.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        segments.removeFirst(); // "korbo" has no row
        QTreeWidgetItem *found = nullptr;
        for (const QString &segment : segments) {
            QTreeWidgetItem *next = nullptr;
            const int count = found ? found->childCount() : tree()->topLevelItemCount();
            for (int i = 0; i < count && !next; ++i) {
                QTreeWidgetItem *candidate = found ? found->child(i) : tree()->topLevelItem(i);
                if (candidate->text(0) == segment)
                    next = candidate;
            }
            if (!next)
                return nullptr;
            found = next;
        }
        return found;
    }
    // Makes the address's row current; true when the address field shows it.
    bool select(const QString &address)
    {
        QTreeWidgetItem *item = row(address);
        if (!item)
            return false;
        tree()->setCurrentItem(item);
        return ui().lineEditAddress->text() == address;
    }
    // The same, from no current row, so that the panel shows the address
    // anew even when its row was current.
    bool selectAnew(const QString &address)
    {
        if (!row(address))
            return false;
        tree()->setCurrentItem(nullptr);
        return select(address);
    }

    EditorWindow w;
};
