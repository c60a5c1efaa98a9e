// The main window's look and what it keeps between runs: the tool-tip
// filter, the colour-scheme menu and the window state in the settings.
#include "ui/MainWindow.h"

#include "app/LogCategory.h"
#include "app/SettingsStore.h"
#include "app/StartParameters.h"
#include "app/WorkContext.h"
#include "ui/MainWindowForm.h"
#include "widgets/IconStylizer.h"
#include "widgets/KorboToolTip.h"
#include "widgets/UiStyle.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFrame>

namespace {

// Key in the start-parameter map; the value is the scheme's index as decimal text, so the fourth
// scheme is kept as "3".
const QString styleKey = QStringLiteral("STYLE");

} // namespace

void MainWindow::installToolTipFilter()
{
    // Tips become status text in the quick-tip bar; no tip windows open.
    qApp->installEventFilter(new KorboToolTip(this));
}

// Call this after restoreWindowState(): the closing setStyle(-1) reads the scheme from the
// restored map and then saves the window state, so an earlier call would overwrite the stored
// geometry and parameters with the current ones.
void MainWindow::wireStyleActions()
{
    m_styleGroup = new QActionGroup(this);
    m_styleGroup->setExclusive(true);
    const QList<QAction *> actions{ui->actionStyle0, ui->actionStyle1, ui->actionStyle2, ui->actionStyle3,
                                   ui->actionStyle4};
    for (int scheme = 0; scheme < actions.size(); ++scheme) {
        m_styleGroup->addAction(actions[scheme]);
        // triggered, unlike toggled, is not emitted by setChecked(), so the check marks set in
        // setStyle() do not call it again.
        connect(actions[scheme], &QAction::triggered, this, [this, scheme] { setStyle(scheme); });
    }
    setStyle(-1);
}

void MainWindow::setStyle(int style)
{
    QMap<QString, QString> &parameters = m_context->startParameters();
    // -1 asks for the stored scheme; without an entry it stays -1 and becomes 0 below.
    if (style == -1 && parameters.contains(styleKey))
        style = StartParameters::styleIndex(parameters);
    const int scheme = style == -1 ? 0 : style;
    applyColorScheme(scheme);

    const QList<QAction *> actions{ui->actionStyle0, ui->actionStyle1, ui->actionStyle2, ui->actionStyle3,
                                   ui->actionStyle4};
    // An exclusive group cannot uncheck its last checked entry by itself.
    m_styleGroup->setExclusive(false);
    for (int i = 0; i < actions.size(); ++i)
        actions[i]->setChecked(i == scheme);
    m_styleGroup->setExclusive(true);

    IconStylizer::restyleAll();
    // Goes into the map before saveWindowState() writes it out; a start without an entry thus
    // stores "0".
    parameters.insert(styleKey, QString::number(scheme));
    setBackgroundRole(QPalette::Window);
    repaint();
    saveWindowState();
}

// Geometry, window state, the start-parameter map and the control-panel flag.
void MainWindow::restoreWindowState()
{
    qCDebug(lcMsg) << "Read and restore geometry";
    auto store = SettingsStore::instance();
    const QByteArray geometry = store->value(QStringLiteral("geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const QByteArray state = store->value(QStringLiteral("windowState")).toByteArray();
    if (!state.isEmpty())
        restoreState(state, 0);
    const QByteArray parameters = store->value(QStringLiteral("parameters")).toByteArray();
    // Replaces the whole map, so entries set earlier in the run are lost.
    if (!parameters.isEmpty())
        m_context->startParameters() = StartParameters::read(parameters);
    // Stored as hidden, kept as visible: a missing entry gives true.
    m_controlPanelVisible = !store->value(QStringLiteral("controlPanelHide"), false).toBool();
}

void MainWindow::saveWindowState()
{
    auto store = SettingsStore::instance();
    store->setValue(QStringLiteral("geometry"), saveGeometry());
    // The version 0 must match the one given to restoreState(), which otherwise refuses the data.
    store->setValue(QStringLiteral("windowState"), saveState(0));
    // isHidden() is true only for an explicitly hidden panel, so saving before the window is shown
    // does not record it as hidden.
    store->setValue(QStringLiteral("controlPanelHide"), ui->frameControls->isHidden());
    store->setValue(QStringLiteral("parameters"), StartParameters::write(m_context->startParameters()));
}
