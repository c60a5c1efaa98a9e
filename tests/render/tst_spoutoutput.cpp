/*
 * Runs SpoutDestination on a GL context and checks what it shares from the receiving side, through
 * the sender list and a received texture. A test sets up a WorkContext and a TestLink, activates
 * the destination and calls renderFrame; the sender appears with a rendered frame, not with
 * activation, and goes away on deactivation. The tests use the same few sender names and compare
 * the whole list, so each has to leave no sender behind. The context and the 33 x 7 framebuffer
 * are made once and shared by them all.
 */
#include "render/OutputProjectLink.h"
#include "render/SpoutDestination.h"
#include "tests/support/FramePattern.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include "app/WorkContext.h"
#include "platform/TextureShare.h"

#include <QSettings>
#include <QSignalSpy>

namespace {

// Being at namespace scope, it outlives the test object and everything the tests create.
const ShareScope scope;

// The size matches the framebuffer made in initTestCase. The fields are public so that a test can
// change the caption while a destination is using the link.
class TestLink : public OutputProjectLink
{
public:
    QSize size{33, 7};
    QString caption = QStringLiteral("Show");
    QSize targetSize() const override { return size; }
    QString projectCaption() const override { return caption; }
};

// Asks a receiver for the names, so the tests see what another program would find and not what the
// destination says about itself.
QStringList senders()
{
    TextureShare::Receiver list;
    QStringList names;
    for (int i = 0, n = list.senderCount(); i < n; ++i)
        names.append(QString::fromLocal8Bit(list.senderName(i)));
    return names;
}

// An invalid QVariant removes the key, which keeps "no setting" apart from a stored false.
void setInstallationDx9(const QVariant &value)
{
    QSettings settings(QStringLiteral("Leading Edge"), QStringLiteral("Spout"));
    if (value.isValid())
        settings.setValue(QStringLiteral("DX9"), value);
    else
        settings.remove(QStringLiteral("DX9"));
}

} // namespace

class TstSpoutOutput : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;
    // Declared before the framebuffer and so destroyed after it, because releasing a framebuffer
    // needs its context alive. cleanupTestCase keeps the same order.
    std::unique_ptr<GlTestContext> m_gl;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;

    // The destination goes on using the link's address, as the caption change in lifecycle shows,
    // so a test must declare context and link before it. The framebuffer is looked up at each call
    // of the lambda.
    std::unique_ptr<SpoutDestination> makeDestination(WorkContext &context, TestLink &link)
    {
        return std::make_unique<SpoutDestination>(&context, &link, [this] { return m_fbo.get(); });
    }

private slots:
    void initTestCase()
    {
        m_gl = std::make_unique<GlTestContext>();
        QVERIFY(m_gl->isValid());
        // The 4 must match the one given to rgbaRows in sharesTheFrameUpright, which computes the
        // expected pixels from it.
        m_fbo = FramePattern::framebuffer(33, 7, 4);
    }
    void cleanupTestCase()
    {
        m_fbo.reset();
        m_gl.reset();
    }

    void senderNames_data()
    {
        QTest::addColumn<QVariant>("dx9Setting");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no setting") << QVariant() << "Show" << "KORBO 2 DX11:Show";
        QTest::newRow("DX9 off") << QVariant(false) << "Show" << "KORBO 2 DX11:Show";
        QTest::newRow("DX9 on") << QVariant(true) << "Show" << "KORBO 2 DX9:Show";
        QTest::newRow("empty caption") << QVariant() << "" << "KORBO 2 DX11:";
    }
    // The name comes from the sharing installation's setting and the
    // project caption, and is what other programs find in the list.
    void senderNames()
    {
        QFETCH(QVariant, dx9Setting);
        QFETCH(QString, caption);
        QFETCH(QString, expected);
        setInstallationDx9(dx9Setting);
        WorkContext context;
        context.setGlReady(true);
        TestLink link;
        link.caption = caption;
        auto spout = makeDestination(context, link);
        spout->activate();
        // The name is settled here and not in activate, so both the DX9 setting and the caption
        // must be in place by now.
        spout->renderFrame();
        QCOMPARE(QString::fromLocal8Bit(spout->senderName()), expected);
        QCOMPARE(senders(), QStringList{expected});
        spout->deactivate();
        QVERIFY(senders().isEmpty());
        // The other tests expect the DX11 name, so the setting is removed again.
        setInstallationDx9(QVariant());
    }

    void sharesTheFrameUpright()
    {
        WorkContext context;
        context.setGlReady(true);
        TestLink link;
        auto spout = makeDestination(context, link);
        spout->activate();
        spout->renderFrame();
        spout->renderFrame();

        TextureShare::Receiver receiver;
        unsigned width = 0, height = 0;
        QVERIFY(receiver.createReceiver("KORBO 2 DX11:Show", width, height));
        QCOMPARE(width, 33u);
        QCOMPARE(height, 7u);
        // Starts out black, so the pattern can only be there if the frame was really received.
        const unsigned texture = m_gl->solidTexture(Qt::black, QSize(33, 7));
        QVERIFY(receiver.receiveTexture("KORBO 2 DX11:Show", width, height, texture, GL_TEXTURE_2D));
        // Shared frames are top row first, as the slices read them.
        QCOMPARE(FramePattern::textureRows(texture, 33, 7),
                 FramePattern::topFirstRgba(FramePattern::rgbaRows(33, 7, 4), 33, 7));
        m_gl->gl()->glDeleteTextures(1, &texture);
    }

    void lifecycle()
    {
        WorkContext context;
        TestLink link;
        auto spout = makeDestination(context, link);
        // Deactivating before any frame releases nothing and does not fail.
        spout->activate();
        spout->deactivate();
        QVERIFY(spout->senderName().isEmpty());

        // No sender before the program's GL set-up is complete, none while inactive.
        spout->activate();
        spout->renderFrame();
        QVERIFY(spout->senderName().isEmpty());
        context.setGlReady(true);
        // The two conditions are tried one at a time: above, active without GL ready; here, GL
        // ready but inactive.
        spout->deactivate();
        spout->renderFrame();
        QVERIFY(senders().isEmpty());

        // A caption change shows at the next activation.
        spout->activate();
        spout->renderFrame();
        link.caption = QStringLiteral("Other");
        // The running sender keeps its old name; only the deactivate and activate below pick up
        // the new caption.
        spout->renderFrame();
        QCOMPARE(senders(), QStringList{"KORBO 2 DX11:Show"});
        spout->deactivate();
        spout->activate();
        spout->renderFrame();
        QCOMPARE(senders(), QStringList{"KORBO 2 DX11:Other"});
        spout->deactivate();
    }

    // A sender that cannot be made (its name is taken) is reported, and the
    // output stops instead of sending nowhere.
    void senderThatCannotBeMade()
    {
        // Lives to the end of the test, so the name stays taken throughout.
        TextureShare::Sender other;
        QVERIFY(other.createSender("KORBO 2 DX11:Show", 4, 4));
        WorkContext context;
        context.setGlReady(true);
        TestLink link;
        auto spout = makeDestination(context, link);
        // Has to be connected before renderFrame, or a signal sent during that call would be
        // missed.
        QSignalSpy stopped(spout.get(), &AreaDestination::deactivated);
        spout->activate();
        // Must come before the call that warns. The test also fails if the warning does not
        // appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot create the Spout sender"));
        spout->renderFrame();
        QVERIFY(spout->senderName().isEmpty());
        // Allows for the signal arriving some time after renderFrame has returned.
        QVERIFY(ProgressWait::waitFor([&] { return !stopped.isEmpty(); }, 5000));
        QVERIFY(!spout->isActive());
        // The one entry left is the other sender's, which the failed attempt must not have
        // removed.
        QCOMPARE(senders(), QStringList{"KORBO 2 DX11:Show"});
    }
};

KORBO_TEST_GL_MAIN(TstSpoutOutput)
#include "tst_spoutoutput.moc"
