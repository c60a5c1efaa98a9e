// The output settings dialog of an agent's project: the agent output's size
// heads the resolution links as the preferred one, and nothing can be
// changed.
#include "app/WorkContext.h"
#include "model/Project.h"
#include "render/agent/AgentDestination.h"
#include "render/agent/AgentSceneView.h"
#include "render/agent/AgentsController.h"
#include "ui/OutputSettingsDialog.h"

#include "tests/support/AgentsTableWriter.h"
#include "tests/support/ListScenes.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Stands in for the agent bindings with no agent behind them: the id list is empty, every
// description is refused and the bind calls do nothing. Only the target size is live, read from
// and written to the list view's scene state, so the size set on the view is the one the agent
// destination gets here.
class NoBindings : public AgentBindings
{
public:
    // Not owned. It has to be set before either target size method is called, since both go
    // straight through it.
    ListAgentSceneView *view = nullptr;
    QList<int> boundAgentIds() override { return {}; }
    void refreshAgent(int, const AgentDescription &) override {}
    void newAgent(int, const AgentDescription &) override {}
    void removeBind(int) override {}
    bool agentDescription(int, AgentDescription *) override { return false; }
    QSize targetSize() override { return view->sceneState.targetSize; }
    void setTargetSize(QSize s) override { view->setTargetSize(s); }
    bool glReady() override { return true; }
};

} // namespace

class TstOutputSettings : public QObject
{
    Q_OBJECT
private slots:
    // The project (1280 x 720) and the agent's view (1366 x 768) get different sizes on purpose:
    // the spin boxes must show the first and the preferred link the second, so a mix-up of the two
    // shows.
    void agentModeShowsThePreferredSizeReadOnly()
    {
        TempXdg xdg;
        WorkContext context;
        context.setAgentKey(AgentsTableWriter::uniqueKey("out"));
        Project project(&context);
        context.setProject(&project);
        project.setTargetSize(QSize(1280, 720));
        ListAgentSceneView view;
        view.sceneState.targetSize = QSize(1366, 768);
        NoBindings bindings;
        bindings.view = &view;
        AgentDestination agent(&context, &view, &bindings);
        // Set before the form is built, because the checks read the form straight after its
        // constructor, with no event loop in between.
        context.setAgentDestination(&agent);

        OutputSettingsForm form(&context, nullptr);
        const QString text = form.labelResolutions->text();
        const QString preferred = QString::fromUtf8("<a href='1366\u00d7768' style='color:#B0B0B0;line-heigth:20px;'>"
                                                    "1366\u00d7768</a>&nbsp;(preferred),&nbsp;&nbsp; ");
        // indexOf gives -1 for a missing text, so the first check proves the link is there and the
        // next that it stands before the 320 x 240 one.
        const int at = text.indexOf(preferred);
        QVERIFY2(at > 0, qPrintable(text));
        QVERIFY(at < text.indexOf(QString::fromUtf8("'320\u00d7240'")));
        QVERIFY(text.startsWith(QStringLiteral("<html><head><meta name=\"qrichtext\" content=\"1\" /></head>")));
        QVERIFY(text.endsWith(QStringLiteral("</p></body></html>")));
        QCOMPARE(form.spinBoxWidth->value(), 1280);
        QCOMPARE(form.spinBoxHeight->value(), 720);
        QVERIFY(!form.labelResolutions->isEnabled());
        QVERIFY(!form.checkBoxAlwayTop->isEnabled());
        QVERIFY(!form.pushButtonSave->isEnabled());
        QVERIFY(form.spinBoxWidth->isReadOnly() && form.spinBoxHeight->isReadOnly());
        // Both objects are declared after the context and so are destroyed before it; the context
        // must not keep pointers to them.
        context.setAgentDestination(nullptr);
        context.setProject(static_cast<Project *>(nullptr), nullptr);
    }
};

KORBO_TEST_GUI_MAIN(TstOutputSettings)
#include "tst_outputsettings.moc"
