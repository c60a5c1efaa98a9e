// Project > 3D Import... in the real main window: Collada scenes written here
// (a perspective camera of known optics, so every face's place on the output
// follows from the pinhole formula), chosen through the file-dialog hook and
// imported through the wizard's own buttons. The effect is read back from the
// project: the group, its slices' corners, sources and mesh quality, and the
// undo history.
#include "ui/MainWindow.h"

#include "app/FileDialogs.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/GroupPrimitives.h"
#include "model/HistoryStack.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "services/ImportFBXWizard.h"
#include "sources/SourcesFactory.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// The cameras stand on the z axis looking at the origin, with a horizontal
// field of view of 90 degrees and a 2:1 film gate: a point (x, y, z) seen
// from distance D lands on NDC (x / (D - z), 2 y / (D - z)).
constexpr double NearCameraZ = 100;
// At twice the near camera's distance a face at z = 0 looks half as big, and one at z = -100 looks
// 200 / 300 as big, so the two cameras give different corners for the same face.
constexpr double FarCameraZ = 200;

// Corners are stated as the near camera's picture coordinates, not as places in space.
// writeScene() works back to the position, so a test can read the expected output corner off its
// recipe: NDC -1..1 becomes 0..1 on the output.
struct Vertex
{
    double ndcX, ndcY; // where the near camera sees it
    // Reaches the file only when the recipe has uvs set.
    double u = 0, v = 0;
};

// A triangle parallel to the cameras' film: its three corners share one z, so one distance serves
// them all and the order by depth is plain.
struct Face
{
    Vertex v[3];
    double z = 0;                 // the face's plane
    // Written to the file as given, not worked out from the corners. A face can therefore be
    // turned away by its normal alone while its corners keep their order.
    double nx = 0, ny = 0, nz = 1; // facing the cameras
};

// What writeScene() puts into one file. The order of the faces is the order in the file, which
// matters for faces of equal depth.
struct SceneRecipe
{
    QList<Face> faces;
    // Both cameras or none.
    bool cameras = true;
    bool uvs = false;
    // Goes into the file as it stands, so a bare file name is looked up from the scene's own
    // folder. The material takes its texture coordinates from TEXCOORD set 0, so a recipe with a
    // texture needs uvs too.
    QString texture; // image file for the material, or none
};

// Seventeen significant digits bring a double back unchanged, so rounding in the text does not eat
// into the tolerance of near(). QString::number writes a decimal point in every locale, as the XML
// needs.
QString fmt(double v)
{
    return QString::number(v, 'g', 17);
}

// With xfov 90 the half width seen at distance d is d * tan(45) = d, and the aspect ratio of 2
// makes the half height d / 2. writeScene() relies on both when it places corners. The id must
// match the url that cameraNode() builds from the same name.
QString cameraXml(const QString &name)
{
    return QStringLiteral("<camera id=\"%1-camera\" name=\"%1\"><optics><technique_common><perspective>"
                          "<xfov>90</xfov><aspect_ratio>2</aspect_ratio><znear>1</znear><zfar>1000</zfar>"
                          "</perspective></technique_common></optics></camera>")
        .arg(name);
}

// A Collada camera looks down its own -z with +y up, so moving the node along +z is enough to make
// it face the origin; no rotation is needed.
QString cameraNode(const QString &name, double z)
{
    return QStringLiteral("<node id=\"%1\" name=\"%1\" type=\"NODE\"><translate>0 0 %2</translate>"
                          "<instance_camera url=\"#%1-camera\"/></node>")
        .arg(name, fmt(z));
}

// Builds the document from the inside out: number lists, sources, libraries, geometry, nodes, then
// the frame around them. The mesh, uv and material parts refer to each other by id, so an id
// changed in one string must be changed in its partners. Returns false when the file cannot be
// opened or written.
bool writeScene(const QString &path, const SceneRecipe &recipe)
{
    QStringList positions, normals, uvs, indices, counts;
    int vertex = 0;
    for (int f = 0; f < recipe.faces.size(); ++f) {
        const Face &face = recipe.faces.at(f);
        // Measured from the near camera, since the recipe's NDC are that camera's. A face at z =
        // -100 is 200 away.
        const double distance = NearCameraZ - face.z;
        for (const Vertex &v : face.v) {
            // The pinhole formula solved for x and y. NDC (-0.5, -0.5) at distance 200 gives x =
            // -100 and y = -50; the extra half on y comes from the 2:1 film gate.
            positions << fmt(v.ndcX * distance) << fmt(v.ndcY * distance * 0.5) << fmt(face.z);
            uvs << fmt(v.u) << fmt(v.v);
            // One index per input, in the order of the offsets declared below: position, then
            // normal. Each corner has a position of its own, while the three corners of a face
            // share normal number f.
            indices << QString::number(vertex) << QString::number(f);
            // The uvs were appended once per corner, like the positions, so the same number fits.
            // This third index must appear exactly when the TEXCOORD input is declared, or the
            // reader would split the index list at the wrong places.
            if (recipe.uvs)
                indices << QString::number(vertex);
            ++vertex;
        }
        normals << fmt(face.nx) << fmt(face.ny) << fmt(face.nz);
        counts << QStringLiteral("3");
    }
    // The array's count is in floats, the accessor's in vertices: two faces give 18 floats and 6
    // vertices of stride 3.
    QString sources = QStringLiteral(
                          "<source id=\"M-positions\"><float_array id=\"M-positions-array\" count=\"%1\">%2</float_array>"
                          "<technique_common><accessor source=\"#M-positions-array\" count=\"%3\" stride=\"3\">"
                          "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>"
                          "</accessor></technique_common></source>")
                          .arg(positions.size())
                          .arg(positions.join(' '))
                          .arg(vertex);
    // One normal per face, so the accessor counts faces here: two faces give 6 floats and a count
    // of 2.
    sources += QStringLiteral(
                   "<source id=\"M-normals\"><float_array id=\"M-normals-array\" count=\"%1\">%2</float_array>"
                   "<technique_common><accessor source=\"#M-normals-array\" count=\"%3\" stride=\"3\">"
                   "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>"
                   "</accessor></technique_common></source>")
                   .arg(normals.size())
                   .arg(normals.join(' '))
                   .arg(recipe.faces.size());
    QString inputs = QStringLiteral("<input semantic=\"VERTEX\" source=\"#M-vertices\" offset=\"0\"/>"
                                    "<input semantic=\"NORMAL\" source=\"#M-normals\" offset=\"1\"/>");
    // Left out as a whole when not asked for: the source, the input at offset 2 and the third
    // index in the loop above go together.
    if (recipe.uvs) {
        sources += QStringLiteral("<source id=\"M-uvs\"><float_array id=\"M-uvs-array\" count=\"%1\">%2</float_array>"
                                  "<technique_common><accessor source=\"#M-uvs-array\" count=\"%3\" stride=\"2\">"
                                  "<param name=\"S\" type=\"float\"/><param name=\"T\" type=\"float\"/>"
                                  "</accessor></technique_common></source>")
                       .arg(uvs.size())
                       .arg(uvs.join(' '))
                       .arg(vertex);
        inputs += QStringLiteral("<input semantic=\"TEXCOORD\" source=\"#M-uvs\" offset=\"2\" set=\"0\"/>");
    }
    const bool material = !recipe.texture.isEmpty();
    QString libraries;
    // Near before far, here and among the nodes below. The tests count on that order: CamNear is
    // camera 0 and so the output camera at the start.
    if (recipe.cameras)
        libraries += QStringLiteral("<library_cameras>") + cameraXml("CamNear") + cameraXml("CamFar") +
                     QStringLiteral("</library_cameras>");
    if (material) {
        libraries += QStringLiteral("<library_images><image id=\"Tex\" name=\"Tex\"><init_from>%1</init_from></image>"
                                    "</library_images>")
                         .arg(recipe.texture);
        // The diffuse texture reaches the image through a chain of names: sampler, surface, then
        // the image id. "UVMap" is a free name that the bind element below ties to the mesh's
        // TEXCOORD set 0.
        libraries += QStringLiteral(
            "<library_effects><effect id=\"Mat-effect\"><profile_COMMON>"
            "<newparam sid=\"Tex-surface\"><surface type=\"2D\"><init_from>Tex</init_from></surface></newparam>"
            "<newparam sid=\"Tex-sampler\"><sampler2D><source>Tex-surface</source></sampler2D></newparam>"
            "<technique sid=\"common\"><phong><diffuse><texture texture=\"Tex-sampler\" texcoord=\"UVMap\"/></diffuse>"
            "</phong></technique></profile_COMMON></effect></library_effects>"
            "<library_materials><material id=\"Mat-material\" name=\"Mat\"><instance_effect url=\"#Mat-effect\"/>"
            "</material></library_materials>");
    }
    // The last three values go in with one arg() call, which fills their places in a single pass.
    // The material attribute must be the same word as the symbol in the bind element.
    const QString geometry =
        QStringLiteral("<library_geometries><geometry id=\"M-mesh\" name=\"M\"><mesh>%1"
                       "<vertices id=\"M-vertices\"><input semantic=\"POSITION\" source=\"#M-positions\"/></vertices>"
                       "<polylist count=\"%2\"%3>%4<vcount>%5</vcount><p>%6</p></polylist>"
                       "</mesh></geometry></library_geometries>")
            .arg(sources)
            .arg(recipe.faces.size())
            .arg(material ? QStringLiteral(" material=\"Mat-material\"") : QString())
            .arg(inputs, counts.join(' '), indices.join(' '));
    // Stays empty without a texture, which leaves the geometry instance with no material at all.
    const QString bind =
        material ? QStringLiteral("<bind_material><technique_common><instance_material symbol=\"Mat-material\" "
                                  "target=\"#Mat-material\"><bind_vertex_input semantic=\"UVMap\" "
                                  "input_semantic=\"TEXCOORD\" input_set=\"0\"/></instance_material>"
                                  "</technique_common></bind_material>")
                 : QString();
    QString nodes;
    if (recipe.cameras)
        nodes += cameraNode("CamNear", NearCameraZ);
    nodes += QStringLiteral("<node id=\"Mesh\" name=\"Mesh\" type=\"NODE\">"
                            "<instance_geometry url=\"#M-mesh\" name=\"M\">%1</instance_geometry></node>")
                 .arg(bind);
    if (recipe.cameras)
        nodes += cameraNode("CamFar", FarCameraZ);
    // Y_UP agrees with the positions above, where y is the height; another axis here would have
    // the scene read as lying on its side. All three parts are filled in one pass, so a percent
    // sign in a texture name is not taken for a place to fill.
    const QString doc =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
                       "<asset><unit meter=\"0.01\" name=\"centimeter\"/><up_axis>Y_UP</up_axis></asset>%1%2"
                       "<library_visual_scenes><visual_scene id=\"Scene\" name=\"Scene\">%3</visual_scene>"
                       "</library_visual_scenes><scene><instance_visual_scene url=\"#Scene\"/></scene></COLLADA>\n")
            .arg(libraries, geometry, nodes);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // write() gives -1 on an error. The file is closed as the local goes out of scope, so its
    // content is on disk when the caller starts the import.
    return file.write(doc.toUtf8()) > 0;
}

// Corners are near-camera NDC. nz comes before nx because turning a face away takes nz = -1 alone;
// an edge-on normal is nz = 0 with nx = 1. The uvs stay 0 until a test fills them in.
Face triangle(QPointF a, QPointF b, QPointF c, double z = 0, double nz = 1, double nx = 0)
{
    Face face;
    face.v[0] = {a.x(), a.y()};
    face.v[1] = {b.x(), b.y()};
    face.v[2] = {c.x(), c.y()};
    face.z = z;
    face.nz = nz;
    face.nx = nx;
    return face;
}

// The tolerance is absolute and per axis, which suits coordinates whose whole output is 1 wide and
// 1 high.
bool near(const QPointF &a, const QPointF &b, double eps = 1e-6)
{
    return qAbs(a.x() - b.x()) <= eps && qAbs(a.y() - b.y()) <= eps;
}

// For failure messages: shows all corners, so a swapped order can be told from a wrong place.
QString describe(const QPolygonF &p)
{
    QStringList parts;
    for (const QPointF &q : p)
        parts << QStringLiteral("(%1, %2)").arg(q.x()).arg(q.y());
    return parts.join(' ');
}

} // namespace

// All tests share one editor window, started once, and each begins with fresh(). import() runs the
// real menu action: the dialog hook hands over m_fileToChoose, a timer finds the modal wizard and
// passes it to the test's callback, and when the action returns the test reads the result from the
// project.
class TstImport3d : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    // Its count goes on through all the tests, so a test compares with the count it took before
    // its import.
    std::unique_ptr<MessageBoxAnswerer> m_boxes;
    std::unique_ptr<EditorWindow> m_editor;
    // The hook found at the start, put back in cleanupTestCase().
    FileDialogExecHook m_previousDialogs;
    QTemporaryDir m_dir;
    // While empty, the hook answers a file dialog as if it had been cancelled.
    QString m_fileToChoose;
    // Grows with each dialog of the run, so tests look at the last entry; the filters below are
    // those of the latest dialog alone.
    QStringList m_dialogTitles;
    QStringList m_dialogFilters;
    // What the test does inside the running wizard; it finishes or cancels it.
    std::function<void(ImportFBXWizard *)> m_inWizard;
    // Cleared by each import(). False afterwards means that no wizard came up and the callback
    // never ran.
    bool m_wizardSeen = false;

    Project *project() { return m_editor->project(); }
    HistoryStack *history() { return ProjectHistory::stackOf(project()); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Null when there is no such primitive or when it is not a group, so callers check it before
    // use.
    GroupPrimitives *group(const QString &name)
    {
        return qobject_cast<GroupPrimitives *>(project()->primitiveByName(name));
    }
    // In the order of the group's linked ids. An id that does not lead to an Area leaves a null
    // entry instead of being dropped, so the size still counts every link.
    QList<Area *> children(MapPrimitive *group)
    {
        QList<Area *> list;
        for (int id : group->linkedIds())
            list << qobject_cast<Area *>(project()->primitiveById(id));
        return list;
    }

    // Project > 3D Import... of file, with the wizard driven by inWizard.
    void import(const QString &file, std::function<void(ImportFBXWizard *)> inWizard)
    {
        m_fileToChoose = file;
        m_inWizard = std::move(inWizard);
        m_wizardSeen = false;
        // The wizard is modal and the action does not return while it is open, so the test has to
        // act from inside its event loop. The timer is started before the action for that reason.
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [this, &poll] {
            auto *wizard = qobject_cast<ImportFBXWizard *>(QApplication::activeModalWidget());
            // Nothing is up yet, or another modal widget is in front: wait for the next tick.
            if (!wizard || !wizard->isVisible())
                return;
            // Stopped before the callback, because a callback may run the event loop itself, as
            // the wait for the preview does, and a further tick would then enter the callback a
            // second time.
            poll.stop();
            m_wizardSeen = true;
            m_inWizard(wizard);
        });
        poll.start();
        m_editor->ui().action3dImport->trigger();
        // Needed when no wizard appeared, as for a file that cannot be read; the timer is then
        // still running.
        poll.stop();
    }

    // Walks the three pages with their defaults and closes the wizard, which ends the modal loop
    // that import() waits in. Being static, it can be passed to import() as the callback.
    static void finish(ImportFBXWizard *wizard)
    {
        wizard->next();
        wizard->next();
        wizard->button(QWizard::FinishButton)->click();
    }

    // Dragging outside is turned off here so that a test can tell that the import turned it on.
    // Other options, such as the synchronised edit, are not reset by name, so a test that sets one
    // puts it back.
    void fresh()
    {
        project()->newDefault();
        project()->setOption(Project::AllowOutside, false);
    }

private slots:
    // The hook, the message boxes and the port are in place before the editor window is built.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        ProjectHistory::install();
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
        m_boxes = std::make_unique<MessageBoxAnswerer>();
        // Stands in for running the dialog: it notes the title and filters, picks the file and
        // returns the result code. It holds this object's pointer, so it must not outlive the
        // object.
        m_previousDialogs = setFileDialogExecHook([this](QFileDialog &dialog) {
            m_dialogTitles << dialog.windowTitle();
            m_dialogFilters = dialog.nameFilters();
            if (m_fileToChoose.isEmpty())
                return int(QDialog::Rejected);
            dialog.selectFile(m_fileToChoose);
            return int(QDialog::Accepted);
        });
        m_editor = std::make_unique<EditorWindow>();
        QVERIFY(m_editor->start());
    }

    // The reverse of the setup: the editor goes first, while the hook and the message box helper
    // it may still use exist.
    void cleanupTestCase()
    {
        m_editor.reset();
        setFileDialogExecHook(m_previousDialogs);
        m_boxes.reset();
        m_xdg.reset();
    }

    // A group named by the file name up to its first dot, its slices nearest
    // first with the corners the pinhole formula gives, the input corners
    // through the second camera, dragging outside turned on.
    void importMakesGroupOfSlices()
    {
        fresh();
        const int before = project()->primitiveCount();
        SceneRecipe recipe;
        // Nearer (z = 0) and farther (z = -100) faces; the farther one first
        // in the file.
        recipe.faces << triangle({-0.5, -0.5}, {0.5, -0.5}, {0, 0.5}, -100);
        // These corners run clockwise as the cameras see them, those of the farther face
        // counter-clockwise. Both have a normal towards the cameras and both must be kept.
        recipe.faces << triangle({-1, -1}, {0, 0.5}, {1, -1}, 0);
        const QString file = path("stage.final.dae");
        QVERIFY(writeScene(file, recipe));
        // The synchronised input and output edit of the corner editors must
        // not fold the two cameras' corners into one.
        project()->setSyncIOEdit(true);

        QStringList outputItems, inputItems;
        QVariantList inputData;
        // Neither a camera index nor the -1 that stands for "the same", so a callback that never
        // ran cannot pass for a real answer.
        int outputIndexAtStart = -2;
        import(file, [&](ImportFBXWizard *wizard) {
            QComboBox *output = wizard->form().cameraCombo;
            QComboBox *input = wizard->form().inputCameraCombo;
            for (int i = 0; i < output->count(); ++i)
                outputItems << output->itemText(i);
            for (int i = 0; i < input->count(); ++i) {
                inputItems << input->itemText(i);
                inputData << input->itemData(i);
            }
            outputIndexAtStart = wizard->outputCameraIndex();
            wizard->next();
            input->setCurrentIndex(2); // "CamFar"
            wizard->next();
            wizard->button(QWizard::FinishButton)->click();
        });
        QVERIFY(m_wizardSeen);
        QCOMPARE(m_dialogTitles.last(), QStringLiteral("Open 3D model..."));
        QCOMPARE(m_dialogFilters, QStringList({"All supported (*.fbx *.dae)", "Collada (v1.4, v1.5) (*.dae)",
                                               "FBX (*.fbx)", "Any files (*.*)"}));
        QCOMPARE(outputItems, QStringList({"CamNear", "CamFar"}));
        QCOMPARE(inputItems, QStringList({"The same as in the Output", "CamNear", "CamFar"}));
        // The first row is not a camera, so a row's data is its number less one: row 2, chosen
        // above, is camera 1.
        QCOMPARE(inputData, QVariantList({-1, 0, 1}));
        QCOMPARE(outputIndexAtStart, 0);

        GroupPrimitives *stage = group("stage");
        QVERIFY(stage);
        QVERIFY(stage->isCollapsed());
        // The group itself and its two slices.
        QCOMPARE(project()->primitiveCount(), before + 3);
        const QList<Area *> slices = children(stage);
        QCOMPARE(slices.size(), 2);
        QVERIFY(slices[0] && slices[1]);
        QCOMPARE(slices[0]->parentId(), stage->id());
        // Orders go up in hundreds from the nearest slice.
        QCOMPARE(slices[0]->order(), 100);
        QCOMPARE(slices[1]->order(), 200);

        // Nearest first: the face at z = 0.
        const struct
        {
            Area *slice;
            QPolygonF output;
            double inputScale; // the far camera sees the face at this share of its near size
        } rows[] = {
            {slices[0], QPolygonF({{0, 0}, {0.5, 0.75}, {1, 0}}), 0.5},
            {slices[1], QPolygonF({{0.25, 0.25}, {0.75, 0.25}, {0.5, 0.75}}), 200.0 / 300.0},
        };
        for (const auto &row : rows) {
            QCOMPARE(row.slice->cornerCount(), 3);
            const QPolygonF output = row.slice->outputPolygon();
            const QPolygonF input = row.slice->inputPolygon();
            for (int k = 0; k < 3; ++k) {
                QVERIFY2(near(output[k], row.output[k]), qPrintable(describe(output)));
                // NDC through the far camera = near NDC * scale.
                const QPointF ndc = (row.output[k] - QPointF(0.5, 0.5)) * 2;
                // Worked through for the farther slice: output (0.25, 0.25) is NDC (-0.5, -0.5),
                // times 2/3 is -1/3, and halved and moved by 0.5 gives the input corner (1/3,
                // 1/3).
                const QPointF expected = ndc * row.inputScale * 0.5 + QPointF(0.5, 0.5);
                QVERIFY2(near(input[k], expected), qPrintable(describe(input)));
            }
            QCOMPARE(row.slice->quality(), Area(&m_editor->context, 3).quality());
        }
        QVERIFY(project()->option(Project::AllowOutside));
        QVERIFY(m_editor->ui().actionAllow_to_drag_outside->isChecked());
        // The project object is shared with the tests that follow.
        project()->setSyncIOEdit(false);
    }

    // "The same as in the Output" gives input corners equal to the output
    // ones; faces of equal depth: the later face becomes the first slice.
    void sameCameraAndEqualDepth()
    {
        fresh();
        SceneRecipe recipe;
        recipe.faces << triangle({-1, -1}, {0, -1}, {-1, 0});
        recipe.faces << triangle({0, 0}, {1, 0}, {0, 1});
        const QString file = path("pair.dae");
        QVERIFY(writeScene(file, recipe));
        QImage preview;
        import(file, [&preview](ImportFBXWizard *wizard) {
            QTRY_VERIFY(!wizard->preview()->pixmap(Qt::ReturnByValue).isNull());
            // Taken as a copy, since the wizard is finished on the next line and the pixels are
            // examined after it has closed.
            preview = wizard->preview()->pixmap(Qt::ReturnByValue).toImage();
            finish(wizard);
        });
        // The preview: faces through the output camera in grey over black,
        // NDC filling the picture with y up, a white border.
        QVERIFY(preview.width() > 20 && preview.height() > 20);
        // Turns NDC into a pixel, with y flipped because image rows run downwards: (0.2, 0.2) is
        // 0.6 of the width and 0.4 of the height.
        auto at = [&preview](double ndcX, double ndcY) {
            return QColor(preview.pixel(int((ndcX + 1) / 2 * preview.width()),
                                        int((1 - ndcY) / 2 * preview.height())));
        };
        // Inside the second triangle, whose slanted edge is x + y = 1. The black sample below lies
        // in the upper left quarter, which neither triangle touches.
        const QColor face = at(0.2, 0.2);
        QVERIFY2(qAbs(face.red() - 55) <= 3 && face.red() == face.blue(), qPrintable(face.name()));
        QCOMPARE(at(-0.5, 0.5), QColor(Qt::black));
        // Antialiased: the one-pixel line at the edge spreads a little.
        QVERIFY(QColor(preview.pixel(0, preview.height() / 2)).red() > 200);
        GroupPrimitives *pair = group("pair");
        QVERIFY(pair);
        const QList<Area *> slices = children(pair);
        QCOMPARE(slices.size(), 2);
        // Corner (0, 0) of the second face lands on (0.5, 0.5), which shows that the later face
        // came first.
        QVERIFY(near(slices[0]->outputPolygon().at(0), QPointF(0.5, 0.5)));
        QVERIFY(near(slices[1]->outputPolygon().at(0), QPointF(0, 0)));
        for (Area *slice : slices)
            QCOMPARE(slice->inputPolygon(), slice->outputPolygon());
    }

    // The face's orientation on the output camera's side decides what each
    // hide mode keeps; an edge-on face is always kept.
    void hideModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("kept"); // by the x of their first output corner
        QTest::newRow("Hide backside") << 0 << QStringList{"front", "edge"};
        QTest::newRow("Hide frontside") << 1 << QStringList{"back", "edge"};
        QTest::newRow("No hide") << 2 << QStringList{"front", "back", "edge"};
    }
    void hideModes()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, kept);
        fresh();
        SceneRecipe recipe;
        recipe.faces << triangle({-0.9, 0}, {-0.7, 0}, {-0.8, 0.2}, 0, 1);     // front, x 0.05
        // The corners run the same way round as in the front face and the normal alone is
        // reversed, so it is the normal that decides.
        recipe.faces << triangle({0, 0}, {0.2, 0}, {0.1, 0.2}, 0, -1);         // back, x 0.5
        // At x = 60 to 80 in space this face is well off the axis, so its normal is not square to
        // the line towards the camera, only to the direction the camera looks in. Measured along
        // that line it would count as a back face and be lost in mode 0.
        recipe.faces << triangle({0.6, 0}, {0.8, 0}, {0.7, 0.2}, 0, 0, 1);     // edge-on, x 0.8
        const QString file = path("faces.dae");
        QVERIFY(writeScene(file, recipe));
        import(file, [mode](ImportFBXWizard *wizard) {
            wizard->form().hideFacesCombo->setCurrentIndex(mode);
            QCOMPARE(wizard->hideMode(), mode);
            finish(wizard);
        });
        GroupPrimitives *faces = group("faces");
        QVERIFY(faces);
        QStringList names;
        for (Area *slice : children(faces)) {
            // An unexpected corner becomes "?" and so shows up in the comparison.
            const double x = slice->outputPolygon().at(0).x();
            names << (qAbs(x - 0.05) < 1e-6 ? "front" : qAbs(x - 0.5) < 1e-6 ? "back" : qAbs(x - 0.8) < 1e-6 ? "edge" : "?");
        }
        // Both lists are sorted because this test is about which faces stay; the order of slices
        // is checked elsewhere.
        std::sort(names.begin(), names.end());
        std::sort(kept.begin(), kept.end());
        QCOMPARE(names, kept);
    }

    // Every face hidden: the group is still added, empty.
    void everyFaceHidden()
    {
        fresh();
        SceneRecipe recipe;
        // The callback leaves the hide mode alone, so this also holds the wizard to hiding back
        // faces by default.
        recipe.faces << triangle({0, 0}, {0.2, 0}, {0.1, 0.2}, 0, -1);
        const QString file = path("hidden.dae");
        QVERIFY(writeScene(file, recipe));
        import(file, finish);
        GroupPrimitives *hidden = group("hidden");
        QVERIFY(hidden);
        QVERIFY(hidden->linkedIds().isEmpty());
    }

    // Above 100 faces every slice gets the coarsest mesh; 100 keep the default.
    void meshQualityByFaceCount_data()
    {
        QTest::addColumn<int>("faces");
        QTest::addColumn<bool>("coarse");
        QTest::newRow("150 faces") << 150 << true;
        QTest::newRow("100 faces") << 100 << false;
    }
    void meshQualityByFaceCount()
    {
        QFETCH(int, faces);
        QFETCH(bool, coarse);
        fresh();
        SceneRecipe recipe;
        for (int i = 0; i < faces; ++i) {
            // A row of small triangles, each 0.01 wide at steps of 0.012, so they do not overlap.
            // The last of 150 starts at -0.9 + 0.012 * 149 = 0.888 and still ends inside the
            // picture. Each lies 0.01 behind the one before, so no two share a depth.
            const double x = -0.9 + 0.012 * i;
            recipe.faces << triangle({x, -0.5}, {x + 0.01, -0.5}, {x, -0.4}, -i * 0.01);
        }
        const QString file = path(QStringLiteral("many%1.dae").arg(faces));
        QVERIFY(writeScene(file, recipe));
        import(file, finish);
        GroupPrimitives *many = group(QStringLiteral("many%1").arg(faces));
        QVERIFY(many);
        const QList<Area *> slices = children(many);
        QCOMPARE(slices.size(), faces);
        const int defaultQuality = Area(&m_editor->context, 3).quality();
        // Were the default itself 0, the coarse and the default case could not be told apart.
        QVERIFY(defaultQuality != 0);
        for (Area *slice : slices)
            QCOMPARE(slice->quality(), coarse ? 0 : defaultQuality);
    }

    // UV input with the texture as the source: UV corners unchanged and one
    // image source, made once, shared by every textured slice.
    void uvMapWithTextureSource()
    {
        fresh();
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        // Saved beside the scene, which names it without a folder.
        QVERIFY(image.save(path("skin.png")));
        SceneRecipe recipe;
        recipe.uvs = true;
        recipe.texture = QStringLiteral("skin.png");
        Face a = triangle({-1, -1}, {0, -1}, {-1, 0});
        // The 1.5 lies outside the texture on purpose of the check below: it must arrive neither
        // clamped nor wrapped, and v must not be flipped.
        a.v[0].u = 0.1, a.v[0].v = 0.2, a.v[1].u = 0.9, a.v[1].v = 0.2, a.v[2].u = 0.1, a.v[2].v = 1.5;
        // Ten units farther than the first face, so the slices come in the order a, b.
        Face b = triangle({0, 0}, {1, 0}, {0, 1}, -10);
        b.v[0].u = 0, b.v[0].v = 0, b.v[1].u = 1, b.v[1].v = 0, b.v[2].u = 0, b.v[2].v = 1;
        recipe.faces << a << b;
        const QString file = path("skinned.dae");
        QVERIFY(writeScene(file, recipe));
        const int sourcesBefore = m_editor->context.sourcesFactory()->sources().size();
        import(file, [](ImportFBXWizard *wizard) {
            wizard->next();
            wizard->form().uvMapRadio->setChecked(true);
            // The uvs take the place of an input camera, so choosing them must disable that list.
            QVERIFY(!wizard->form().inputCameraCombo->isEnabled());
            wizard->form().useTextureCheck->setChecked(true);
            wizard->next();
            wizard->button(QWizard::FinishButton)->click();
        });
        GroupPrimitives *skinned = group("skinned");
        QVERIFY(skinned);
        const QList<Area *> slices = children(skinned);
        QCOMPARE(slices.size(), 2);
        const QPolygonF uvA({{0.1, 0.2}, {0.9, 0.2}, {0.1, 1.5}});
        const QPolygonF uvB({{0, 0}, {1, 0}, {0, 1}});
        for (int k = 0; k < 3; ++k) {
            QVERIFY2(near(slices[0]->inputPolygon().at(k), uvA[k]), qPrintable(describe(slices[0]->inputPolygon())));
            QVERIFY2(near(slices[1]->inputPolygon().at(k), uvB[k]), qPrintable(describe(slices[1]->inputPolygon())));
        }
        AreaSource *source = slices[0]->source();
        QVERIFY(source);
        // The same object, not an equal one; the count below confirms that a single source was
        // added.
        QCOMPARE(slices[1]->source(), source);
        QCOMPARE(source->sourceType(), 3);
        // Canonical paths are compared because the temporary folder may be reached through a
        // symbolic link.
        QCOMPARE(QFileInfo(source->path()).canonicalFilePath(), QFileInfo(path("skin.png")).canonicalFilePath());
        QCOMPARE(m_editor->context.sourcesFactory()->sources().size(), sourcesBefore + 1);
        QVERIFY(!source->isGhost());
    }

    // The import is one undo step, with and without "Remove the existing
    // slices.": one Undo gives back the project as it was before it, one Redo
    // the import. The history's clock runs as on a machine too busy for any
    // two edits to fold (each reading is later than the fold interval), so
    // each state the import took would be a step of its own.
    void importIsOneUndoStep_data()
    {
        QTest::addColumn<bool>("removeSlices");
        QTest::newRow("keep the slices") << false;
        QTest::newRow("remove the slices") << true;
    }

    void importIsOneUndoStep()
    {
        QFETCH(bool, removeSlices);
        fresh();
        qint64 clock = 0;
        // Each reading moves the clock on by one more than the fold interval, so two readings in a
        // row are never close enough to fold.
        history()->setClock([&clock] { return clock += HistoryStack::FoldIntervalMs + 1; });
        // The history outlives this test and its clock refers to a local variable. The guard takes
        // the clock away on every way out, including the early return of a failed check, and runs
        // before that variable is gone.
        const auto realClock = qScopeGuard([this] { history()->setClock(nullptr); });
        auto names = [this] {
            QStringList list;
            for (MapPrimitive *item : project()->orderedPrimitives())
                list << item->name();
            return list;
        };
        Area *kept = project()->newQuadArea();
        kept->setName(QStringLiteral("Kept"));
        project()->addPrimitive(kept);
        const QStringList before = names();
        QCOMPARE(before.size(), 2);
        // Starts from a saved project with no backup file, so that the unsaved mark and the backup
        // found later can both be put down to the import.
        project()->setSaved(true);
        const QString backup = project()->autosaveFileName();
        QVERIFY(!backup.isEmpty());
        QFile::remove(backup);

        SceneRecipe recipe;
        recipe.faces << triangle({-1, -1}, {0, 0.5}, {1, -1}) << triangle({-1, 1}, {1, 1}, {0, 0}, -10);
        const QString file = path("clean.dae");
        QVERIFY(writeScene(file, recipe));
        import(file, [removeSlices](ImportFBXWizard *wizard) {
            wizard->next();
            wizard->next();
            wizard->form().removeSlicesCheck->setChecked(removeSlices);
            wizard->button(QWizard::FinishButton)->click();
        });
        QVERIFY(group("clean"));
        QCOMPARE(children(group("clean")).size(), 2);
        const QStringList imported = names();
        // Removing leaves the group and its two slices, 3; keeping adds those to the 2 primitives
        // that were there, 5.
        QCOMPARE(imported.size(), removeSlices ? 3 : 5);
        QCOMPARE(bool(project()->primitiveByName(QStringLiteral("Kept"))), !removeSlices);
        // A change like any other: unsaved, and in the backup.
        QVERIFY(!project()->saved());
        QVERIFY(QFile::exists(backup));

        m_editor->ui().actionUndo->trigger();
        // Compares all the names, so the removed slices must be back as well as the new group
        // gone, after a single step.
        QCOMPARE(names(), before);
        QVERIFY(!group("clean"));
        m_editor->ui().actionRedo->trigger();
        QCOMPARE(names(), imported);
        QCOMPARE(children(group("clean")).size(), 2);
    }

    // No camera: the error through the message handler, the wizard still
    // opens, and Finish adds nothing. A file that cannot be read opens no
    // wizard.
    void noCameraAndBadFile()
    {
        fresh();
        SceneRecipe recipe;
        recipe.cameras = false;
        recipe.faces << triangle({-1, -1}, {0, 0.5}, {1, -1});
        const QString file = path("blind.dae");
        QVERIFY(writeScene(file, recipe));
        const int boxes = m_boxes->count();
        const int count = project()->primitiveCount();
        import(file, finish);
        QVERIFY(m_wizardSeen);
        QCOMPARE(m_boxes->count(), boxes + 1);
        QCOMPARE(m_boxes->last().title, QStringLiteral("Import error"));
        QCOMPARE(m_boxes->last().text, QStringLiteral("Not found camera in the scene. Unable to continue."));
        QCOMPARE(m_boxes->last().icon, QMessageBox::Critical);
        QCOMPARE(project()->primitiveCount(), count);
        QVERIFY(!group("blind"));

        QFile junk(path("junk.dae"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // The name ends in .dae, so the file passes the dialog's filter and it is the content that
        // fails.
        junk.write("not a scene");
        junk.close();
        import(path("junk.dae"), finish);
        QVERIFY(!m_wizardSeen);
        QCOMPARE(project()->primitiveCount(), count);
    }

    // An FBX file older than 7.1 is refused, and the operator's message says
    // why: its version and the oldest one read, not only that it failed.
    void oldFbxRefusedWithItsReason()
    {
        fresh();
        // An FBX 6.1 file in the text form: its header names the version.
        const QByteArray bytes("; FBX 6.1.0 project file\nFBXHeaderExtension:  {\n    FBXHeaderVersion: 1003\n"
                               "    FBXVersion: 6100\n}\n");
        const QString file = path("old.fbx");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        // Closed before the import, so that the reader finds the bytes on disk and not in this
        // object's buffer.
        out.close();
        const int boxes = m_boxes->count();
        const int count = project()->primitiveCount();
        import(file, finish);
        QVERIFY(!m_wizardSeen);
        QCOMPARE(m_boxes->count(), boxes + 1);
        QCOMPARE(m_boxes->last().title, QStringLiteral("Import error"));
        const QString text = m_boxes->last().text;
        // The path is shown with the platform's own separators, so the expected text is built the
        // same way.
        QVERIFY2(text.startsWith(QStringLiteral("The file \"%1\" could not be read as a 3D model.")
                                     .arg(QDir::toNativeSeparators(file))),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("FBX 6.1")) && text.contains(QStringLiteral("7.1")), qPrintable(text));
        QCOMPARE(project()->primitiveCount(), count);
    }
};

KORBO_TEST_GL_MAIN(TstImport3d)
#include "tst_import3d.moc"
