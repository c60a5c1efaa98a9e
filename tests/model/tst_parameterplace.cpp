// A parameter named by its place among a project's items (item id, part,
// position) is found again after an undo rebuilt every item as new objects:
// in the item's own list, a slice's colour and blend values, its corners,
// a processor of its chain, a vector mask of either side and an image mask.
// A place whose item, part or project went finds nothing and says what went.
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/Computer.h"
#include "model/HistoryStack.h"
#include "model/ImageMask.h"
#include "model/Parameter.h"
#include "model/ParameterPlace.h"
#include "model/ProcessorPrototypes.h"
#include "model/ProcessorRegistry.h"
#include "model/ProcessorTypeIds.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/VectorMask.h"

#include "tests/support/ProjectFixture.h"
#include "tests/support/TestMain.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace {

// One parameter of a slice, picked the same way from the slice before and
// after the rebuild.
struct Pick
{
    const char *what;
    ParameterPlace::Part part;
    std::function<Parameter *(Area *)> pick;
};

const QList<Pick> &picks()
{
    static const QList<Pick> all{
        {"own list", ParameterPlace::Part::Own, [](Area *s) { return s->rectangleInputParameter(); }},
        {"blend value", ParameterPlace::Part::Values, [](Area *s) { return s->blendCurvatureParameter(); }},
        {"output corner", ParameterPlace::Part::Corners, [](Area *s) { return s->outputCornerParameters().at(5); }},
        {"processor", ParameterPlace::Part::Processor,
         [](Area *s) { return s->processors().processor(QLatin1String(ProcessorTypeIds::warp))->byPass(); }},
        {"input vector mask 2", ParameterPlace::Part::VectorMask,
         [](Area *s) { return &s->inputMasks().at(1)->absoluteCoordinates; }},
        {"output vector mask 1", ParameterPlace::Part::VectorMask,
         [](Area *s) { return &s->outputMasks().at(0)->edgeSmooth; }},
        {"image mask 2 file", ParameterPlace::Part::ImageMask,
         [](Area *s) { return static_cast<ImageMask *>(s->imageMasks().at(1))->fileNameParameter(); }},
        {"image mask 1 placement", ParameterPlace::Part::ImageMask,
         [](Area *s) { return s->imageMasks().at(0)->rotateParameter(); }},
    };
    return all;
}

} // namespace

class TestParameterPlace : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProjectFixture> m_fixture;
    qint64 m_nowMs = 1000000;

    Project *project() { return m_fixture->project.get(); }
    void newProject()
    {
        m_fixture = std::make_unique<ProjectFixture>();
        HistoryStack *history = ProjectHistory::stackOf(project());
        history->setClock([this] { return m_nowMs; });
        history->setSuspended(false);
    }
    void takeState()
    {
        m_nowMs += 1000;
        HistoryStack::demandState();
        QCoreApplication::processEvents();
    }
    // A second slice holding every kind of part, made one undo step.
    Area *fullSlice()
    {
        Area *slice = project()->newQuadArea();
        slice->processors().addProcessor(createProcessorByName(QLatin1String(ProcessorTypeIds::warp)));
        slice->addMask(new VectorMask(slice, VectorMask::OutputSide));
        slice->addMask(new VectorMask(slice, VectorMask::InputSide));
        slice->addMask(new VectorMask(slice, VectorMask::InputSide));
        slice->addImageMask(new ImageMask(&m_fixture->context, QStringLiteral("/nowhere/a.png")));
        slice->addImageMask(new ImageMask(&m_fixture->context, QStringLiteral("/nowhere/b.png")));
        slice->setName(QStringLiteral("Full"));
        project()->addPrimitive(slice);
        takeState();
        return slice;
    }

private slots:
    void initTestCase()
    {
        registerProcessorPrototypes();
        ProjectHistory::install();
    }
    void init() { newProject(); }
    void cleanup() { m_fixture.reset(); }

    void eachPartIsFoundAgainAfterAnUndo()
    {
        Area *slice = fullSlice();
        const int id = slice->id();
        // The corners' editors exist once something asked for them.
        slice->outputCornerParameters();
        QList<ParameterPlace> places;
        QList<QPointer<Parameter>> old;
        for (const Pick &p : picks()) {
            Parameter *parameter = p.pick(slice);
            places << ParameterPlace(project(), parameter);
            old << parameter;
            QVERIFY2(places.last().isValid(), p.what);
            QCOMPARE(int(places.last().part()), int(p.part));
            QCOMPARE(places.last().itemId(), id);
            QCOMPARE(places.last().find(), parameter);
        }
        // An edit of another slice, undone: every item is made anew.
        project()->areas().first()->opacityParameter()->setNormalizedValue(0.5);
        takeState();
        project()->undo();
        QVERIFY(!anyAlive(old));
        auto *now = qobject_cast<Area *>(project()->primitiveById(id));
        QVERIFY(now);
        for (int i = 0; i < picks().size(); ++i) {
            QString gone;
            Parameter *found = places.at(i).find(&gone);
            QVERIFY2(found, qPrintable(QString::fromLatin1(picks().at(i).what) + QLatin1String(": ") + gone));
            QCOMPARE(found, picks().at(i).pick(now));
        }
        QCOMPARE(places.at(6).find()->toString(), QStringLiteral("/nowhere/b.png"));
    }

    void aGoneItemPartOrProjectFindsNothing()
    {
        Area *slice = fullSlice();
        const int id = slice->id();
        const ParameterPlace secondImage(project(), picks().at(6).pick(slice));
        const ParameterPlace own(project(), slice->rectangleInputParameter());
        QString gone;

        // The second image mask goes: its place finds nothing, the slice's own list still does.
        delete slice->removeImageMask(1);
        QVERIFY(!secondImage.find(&gone));
        QCOMPARE(gone, QStringLiteral("the image mask 2 of the slice \"Full\" (id %1) is gone").arg(id));
        QCOMPARE(own.find(), slice->rectangleInputParameter());

        project()->deletePrimitives({id});
        QVERIFY(!own.find(&gone));
        QCOMPARE(gone, QStringLiteral("the slice \"Full\" (id %1) is no longer in the project").arg(id));

        // Another project uses the same ids for its own items.
        const ParameterPlace opacity(project(), project()->areas().first()->opacityParameter());
        const int firstId = project()->areas().first()->id();
        QVERIFY(opacity.find());
        newProject();
        QVERIFY(project()->primitiveById(firstId));
        QVERIFY(!opacity.find(&gone));
        QCOMPARE(gone, QStringLiteral("the project it belonged to was replaced"));

        // A parameter of no item has no place.
        Parameter loose(QStringLiteral("File name"), Parameter::TYPE_FILE, false, QString(), {});
        QVERIFY(!ParameterPlace(project(), &loose).isValid());
    }

    // A part named after an edit that moved it in its list (the mask before
    // it deleted), or put another one of its type in its place (a processor
    // replaced). The undo of that edit makes every part anew and puts the
    // list back as it was: the place finds the part it was named for where
    // it stands then, or nothing when that part is not in the state undone
    // to; the redo finds it again.
    void aPlaceKeepsItsPartAcrossAnUndo_data()
    {
        QTest::addColumn<QString>("part");
        QTest::newRow("input vector mask, the one before it deleted") << QStringLiteral("vector");
        QTest::newRow("image mask, the one before it deleted") << QStringLiteral("image");
        QTest::newRow("processor, replaced by one of its type") << QStringLiteral("processor");
    }
    void aPlaceKeepsItsPartAcrossAnUndo()
    {
        QFETCH(QString, part);
        Area *slice = fullSlice();
        const int id = slice->id();
        const QString warp = QLatin1String(ProcessorTypeIds::warp);
        // Which parameter the place names, picked from the slice as it is now.
        std::function<Parameter *(Area *)> afterEdit;
        std::function<Parameter *(Area *)> afterUndo;
        if (part == QLatin1String("vector")) {
            VectorMask *first = slice->inputMasks().at(0);
            QVERIFY(slice->takeMask(first));
            delete first;
            afterEdit = [](Area *s) { return &s->inputMasks().at(0)->invert; };
            afterUndo = [](Area *s) { return &s->inputMasks().at(1)->invert; };
        } else if (part == QLatin1String("image")) {
            delete slice->removeImageMask(0);
            afterEdit = [](Area *s) { return static_cast<ImageMask *>(s->imageMasks().at(0))->fileNameParameter(); };
            afterUndo = [](Area *s) { return static_cast<ImageMask *>(s->imageMasks().at(1))->fileNameParameter(); };
        } else {
            slice->processors().replaceProcessors({createProcessorByName(warp)});
            afterEdit = [warp](Area *s) { return s->processors().processor(warp)->byPass(); };
        }
        slice->changed(false);
        takeState();

        const ParameterPlace place(project(), afterEdit(slice));
        QVERIFY(place.isValid());
        project()->undo();
        auto *now = qobject_cast<Area *>(project()->primitiveById(id));
        QVERIFY(now);
        QString gone;
        if (afterUndo) {
            QCOMPARE(place.find(&gone), afterUndo(now));
            if (part == QLatin1String("image"))
                QCOMPARE(place.find()->toString(), QStringLiteral("/nowhere/b.png"));
        } else {
            QVERIFY(now->processors().processor(warp));
            QVERIFY(!place.find(&gone));
            QCOMPARE(gone, QStringLiteral("the processor \"%1\" of the slice \"Full\" (id %2) is gone").arg(warp).arg(id));
        }

        project()->redo();
        now = qobject_cast<Area *>(project()->primitiveById(id));
        QVERIFY(now);
        QCOMPARE(place.find(&gone), afterEdit(now));
    }

private:
    static bool anyAlive(const QList<QPointer<Parameter>> &old)
    {
        for (const QPointer<Parameter> &p : old) {
            if (p)
                return true;
        }
        return false;
    }
};

KORBO_TEST_GUI_MAIN(TestParameterPlace)
#include "tst_parameterplace.moc"
