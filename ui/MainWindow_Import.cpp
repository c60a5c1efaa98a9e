// Project > 3D Import... and Project > Export...: a scene file's faces as
// slices of a new group, and the outlines of slices and masks as SVG or PNG.
#include "ui/MainWindow.h"

#include "app/AskUser.h"
#include "app/FileDialogs.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "editor/Canvas.h"
#include "model/Project.h"
#include "services/ExportSVGWizard.h"
#include "services/ImportFBXWizard.h"
#include "ui/MainWindowForm.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>

void MainWindow::import3dAction()
{
    activateWindow();
    QFileDialog dialog(this, tr("Open 3D model..."), QString(), QString());
    QFileIconProvider iconProvider;
    dialog.setIconProvider(&iconProvider);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({tr("All supported (*.fbx *.dae)"), tr("Collada (v1.4, v1.5) (*.dae)"), tr("FBX (*.fbx)"),
                           tr("Any files (*.*)")});
    // The picker, the wizard and their notices hold nothing but the project
    // itself (no load, new project or save while a window is open): the
    // show goes on behind them. The wizard reads the project it adds to only
    // when it is accepted.
    if (execFileDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();

    ImportFBXWizard wizard(this);
    wizard.setContext(m_context);
    if (!wizard.loadFile(path)) {
        // The reader's reason (an FBX version too old, a damaged file) tells
        // the operator what to do about it.
        const QString reason = wizard.loadError();
        qCWarning(lcMsg).noquote() << "3D import: cannot read" << path << reason;
        QString text = tr("The file \"%1\" could not be read as a 3D model.").arg(QDir::toNativeSeparators(path));
        if (!reason.isEmpty())
            text += QStringLiteral("\n\n") + reason;
        AskUser::warning(this, tr("Import error"), text);
        return;
    }
    if (wizard.exec() != QDialog::Accepted)
        return;
    qCDebug(lcMsg) << "Import accepted.";
    // The import turns dragging outside the output on; the menu shows it.
    ui->actionAllow_to_drag_outside->setChecked(m_project->option(Project::AllowOutside));
    if (m_canvas)
        m_canvas->refresh();
    m_context->toolsFocusChanged();
}

void MainWindow::importSVGAction()
{
    activateWindow();
    ExportSVGWizard::run(m_context, this);
}
