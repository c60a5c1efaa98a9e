// The Collada camera pass: which nodes instance an orthographic camera (by
// their id and their name), and documents it refuses.
#include "platform/ColladaCameras.h"

#include "tests/support/TestMain.h"

namespace {

// Four cases sit in this scene. "top-id" has both an id and a name, so it gives two entries;
// "inner" uses the perspective camera and gives none. In "second" the camera comes after the
// closed child "deeper", so it must be credited to the parent, and with no name attribute it gives
// its id alone. "external" points into another document and must not match the local "flat",
// although the fragment is the same.
const char Document[] =
    "<?xml version=\"1.0\"?>\n"
    "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
    "  <library_cameras>\n"
    "    <camera id=\"flat\"><optics><technique_common><orthographic><xmag>1</xmag></orthographic></technique_common></optics></camera>\n"
    "    <camera id=\"wide\"><optics><technique_common><perspective><xfov>60</xfov></perspective></technique_common></optics></camera>\n"
    "  </library_cameras>\n"
    "  <library_visual_scenes><visual_scene id=\"s\">\n"
    "    <node id=\"top-id\" name=\"Top\"><instance_camera url=\"#flat\"/>\n"
    "      <node id=\"inner\" name=\"Inner\"><instance_camera url=\"#wide\"/></node>\n"
    "    </node>\n"
    "    <node id=\"second\"><node id=\"deeper\"/><instance_camera url=\"#flat\"/></node>\n"
    "    <node id=\"external\"><instance_camera url=\"other.dae#flat\"/></node>\n"
    "  </visual_scene></library_visual_scenes>\n"
    "</COLLADA>\n";

} // namespace

class TestColladaCameras : public QObject
{
    Q_OBJECT

private slots:
    void orthographicNodesByIdAndName()
    {
        QSet<QByteArray> nodes;
        QString error;
        QVERIFY2(ColladaCameras::orthographicNodes(Document, nodes, &error), qPrintable(error));
        QCOMPARE(nodes, (QSet<QByteArray>{"top-id", "Top", "second"}));

        // An external entity is left unresolved, never read.
        const QByteArray external("<!DOCTYPE a [<!ENTITY e SYSTEM \"/etc/hostname\">]>"
                                  "<a><node id=\"&e;\"><instance_camera url=\"#flat\"/></node></a>");
        // nodes still holds the three names from the call above, so finding it empty also shows
        // that this call started the set afresh. Whether the entity is accepted or refused is left
        // open, but a refusal must give a reason.
        QVERIFY(ColladaCameras::orthographicNodes(external, nodes, &error) || !error.isEmpty());
        QVERIFY(nodes.isEmpty());
    }

    void refusedDocuments_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not closed") << QByteArray("<COLLADA><node>") << "Collada: ";
        QTest::newRow("mismatched") << QByteArray("<a><b></a></b>") << "Collada: ";
        QByteArray deep;
        // The elements are never closed, so the depth limit has to act before the end of the input
        // is reached, or the reason would be a different one.
        for (int i = 0; i < ColladaCameras::MaxDepth + 10; ++i)
            deep += "<node>";
        QTest::newRow("nested too deep") << deep << "Collada elements nested too deep";
    }
    void refusedDocuments()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, reason);
        // A stale entry goes in first, so a refusal must also clear what the caller passed.
        QSet<QByteArray> nodes{"left over"};
        QString error;
        QVERIFY(!ColladaCameras::orthographicNodes(document, nodes, &error));
        QVERIFY2(error.startsWith(reason), qPrintable(error));
        QVERIFY(nodes.isEmpty());
    }
};

KORBO_TEST_GUILESS_MAIN(TestColladaCameras)
#include "tst_colladacameras.moc"
