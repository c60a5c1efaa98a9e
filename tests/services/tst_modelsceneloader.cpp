// The 3D scene loader over real files that tests/services/scene_fixtures.py
// writes (FBX text, FBX binary records with zlib arrays, Collada): the scene
// brought to Y up and centimetres whatever the file's frame, the cameras in
// depth-first order, each kind of projection against the OpenGL and GLU
// formulas written out here, the faces through a camera, texture files found
// through the three candidates, and what the loader prints on the standard
// output for bad files, missing textures and polygons it cannot hold.
#include "services/ModelSceneLoader.h"

#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// ---- the formulas of the OpenGL 2.1 and GLU 1.3 references, row-major ----

struct M4
{
    // Starts as the identity, so the helpers below set only the cells that differ. The first index
    // is the row, points are column vectors, and a translation sits in the last column.
    double a[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

// Applied to a point, the product does y first and x second, so chains of transforms read from
// right to left.
M4 mul(const M4 &x, const M4 &y)
{
    M4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // The result starts as an identity matrix, so each cell has to be cleared before
            // summing; otherwise the diagonal would come out 1 too large.
            r.a[i][j] = 0;
            for (int k = 0; k < 4; ++k)
                r.a[i][j] += x.a[i][k] * y.a[k][j];
        }
    return r;
}

M4 translate(double x, double y, double z)
{
    M4 t;
    t.a[0][3] = x;
    t.a[1][3] = y;
    t.a[2][3] = z;
    return t;
}

// A positive angle turns Z towards X and X towards -Z: at 90 degrees the point (1, 0, 0) goes to
// (0, 0, -1). FocalYaw relies on this direction.
M4 rotateY(double degrees)
{
    const double r = degrees * M_PI / 180, c = std::cos(r), s = std::sin(r);
    M4 m;
    m.a[0][0] = c;
    m.a[0][2] = s;
    m.a[2][0] = -s;
    m.a[2][2] = c;
    return m;
}

// A positive angle turns X towards Y: at 90 degrees (1, 0, 0) goes to (0, 1, 0).
M4 rotateZ(double degrees)
{
    const double r = degrees * M_PI / 180, c = std::cos(r), s = std::sin(r);
    M4 m;
    m.a[0][0] = c;
    m.a[0][1] = -s;
    m.a[1][0] = s;
    m.a[1][1] = c;
    return m;
}

M4 perspectiveMatrix(double fovy, double aspect, double zNear, double zFar)
{
    // fovy is the full vertical angle in degrees, and dividing by 360 instead of 180 halves it on
    // the way to radians. For 40 degrees f is 1 / tan(20°), about 2.747.
    const double f = 1 / std::tan(fovy * M_PI / 360);
    M4 m;
    m.a[0][0] = f / aspect;
    m.a[1][1] = f;
    m.a[2][2] = (zFar + zNear) / (zNear - zFar);
    m.a[2][3] = 2 * zFar * zNear / (zNear - zFar);
    // Puts the distance in front of the eye into w, and transformPoint then divides by it. The 1
    // that the identity leaves in the last cell has to go as well, or w would be one too large.
    m.a[3][2] = -1;
    m.a[3][3] = 0;
    return m;
}

// n and f are distances in front of the eye, so z = -n maps to -1 and z = -f to 1. With limits
// symmetric about zero, as in the tests here, the two side offsets vanish.
M4 orthoMatrix(double l, double r, double b, double t, double n, double f)
{
    M4 m;
    m.a[0][0] = 2 / (r - l);
    m.a[1][1] = 2 / (t - b);
    m.a[2][2] = -2 / (f - n);
    m.a[0][3] = -(r + l) / (r - l);
    m.a[1][3] = -(t + b) / (t - b);
    m.a[2][3] = -(f + n) / (f - n);
    return m;
}

using V3 = std::array<double, 3>;

// The vector must not be zero: the division would give NaN, and near() is false for NaN, so a
// comparison with such a result fails.
V3 normalize(V3 v)
{
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}

// Right-handed: X cross Y gives Z.
V3 crossOf(V3 a, V3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }

// The rows are the right, up and backward axes of the eye, applied after the eye has been moved to
// the origin, so the view runs down -Z. The up vector need not be perpendicular to the view, since
// u is worked out afresh, but it must not be parallel to it, or s would have no length.
M4 lookAtMatrix(V3 eye, V3 centre, V3 up)
{
    const V3 f = normalize({centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]});
    const V3 s = normalize(crossOf(f, normalize(up)));
    const V3 u = crossOf(s, f);
    M4 m;
    for (int c = 0; c < 3; ++c) {
        m.a[0][c] = s[c];
        m.a[1][c] = u[c];
        m.a[2][c] = -f[c];
    }
    return mul(m, translate(-eye[0], -eye[1], -eye[2]));
}

// Divides by w, so one function serves placements, where w stays 1, and projections. A point in
// the plane of a perspective eye has w = 0 and no result.
V3 transformPoint(const M4 &m, V3 p)
{
    double o[4];
    for (int i = 0; i < 4; ++i)
        o[i] = m.a[i][0] * p[0] + m.a[i][1] * p[1] + m.a[i][2] * p[2] + m.a[i][3];
    return {o[0] / o[3], o[1] / o[3], o[2] / o[3]};
}

// Assimp keeps transforms in floats: values agree to about 1e-6 of their size.
bool near(double a, double b, double tolerance = 1e-4)
{
    // The tolerance is absolute for values up to 1 and relative above: 1000 and 1000.05 agree, as
    // 0.05 is below 1e-4 * 1000, while 0 and 0.05 do not.
    return std::fabs(a - b) <= tolerance * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

QString matrixText(const SceneMatrix &m)
{
    QString s;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            s += QString::number(m.at(r, c), 'g', 8) + (c == 3 ? QStringLiteral("; ") : QStringLiteral(" "));
    return s;
}

bool sameMatrix(const SceneMatrix &got, const M4 &want, double tolerance = 1e-4)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!near(got.at(r, c), want.a[r][c], tolerance))
                return false;
    return true;
}

// A macro and not a function, so that a failure leaves the calling test and is reported at its
// line. The first argument appears twice in the expansion and should have no side effects.
#define COMPARE_MATRIX(got, want)                                                                  \
    QVERIFY2(sameMatrix(got, want), qPrintable(QStringLiteral("got ") + matrixText(got)))

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

// The standard output of this process while it lives, for the loader's
// messages (the test's own log lines, which QtTest writes there too, are
// dropped meanwhile).
class StdoutCapture
{
public:
    // Redirects the file descriptor and not just the stream, so output written through any route
    // to standard output is caught. Only one capture at a time makes sense, as the descriptor and
    // the message handler belong to the whole process.
    StdoutCapture()
    {
        m_handler = qInstallMessageHandler(dropMessage);
        // Text still in the buffer was meant for the real output; without this flush it would end
        // up in the capture.
        std::fflush(stdout);
        m_saved = dup(fileno(stdout));
        m_file = std::tmpfile();
        dup2(fileno(m_file), fileno(stdout));
    }
    // Puts the output and the message handler back even when a failed check leaves the test before
    // it has called text().
    ~StdoutCapture() { text(); }
    QByteArray text()
    {
        // m_saved doubles as the mark that the capture is still running. The first call ends it
        // and sets -1; later calls, the destructor's among them, return the text already read.
        if (m_saved >= 0) {
            // Has to come before the descriptor is put back: whatever is still buffered would
            // otherwise go to the real output and be missing from the captured text.
            std::fflush(stdout);
            dup2(m_saved, fileno(stdout));
            close(m_saved);
            m_saved = -1;
            // Both descriptors share one file position, which the captured writes have left at the
            // end of the file.
            std::rewind(m_file);
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
                m_text.append(buffer, int(n));
            std::fclose(m_file);
            qInstallMessageHandler(m_handler);
        }
        return m_text;
    }

private:
    QtMessageHandler m_handler = nullptr;
    int m_saved = -1;
    FILE *m_file = nullptr;
    QByteArray m_text;
};

// The environment variable wins if it is set; otherwise QtTest looks for the script in its usual
// places for test data.
QString fixtureScript()
{
    const QString root = qEnvironmentVariable("KORBO_SOURCE_DIR");
    return root.isEmpty() ? QFINDTESTDATA("scene_fixtures.py") : root + "/tests/services/scene_fixtures.py";
}

// Runs the script as kind, output path, then options. On failure the script's error output goes to
// the log and the result is false, so callers wrap the call in QVERIFY to stop there.
bool writeScene(const QString &kind, const QString &out, const QStringList &options = {})
{
    QProcess python;
    python.start(QStringLiteral("python3"), QStringList{fixtureScript(), kind, out} + options);
    if (!ProgressWait::waitForEnd(python) || python.exitCode() != 0) {
        qWarning() << "fixture script failed:" << python.readAllStandardError();
        return false;
    }
    return true;
}

QByteArray nameOf(const ModelSceneLoader &loader, int index)
{
    char buffer[1024];
    return loader.cameraName(index, buffer, sizeof buffer) == 0 ? QByteArray(buffer) : QByteArray();
}

// Looks a camera up by name because its index depends on the format: CamPersp is at 1 in the FBX
// scenes but at 0 in the Collada ones, which have no CamFocal.
int cameraNamed(const ModelSceneLoader &loader, const QByteArray &name)
{
    for (int i = 0; i < loader.cameraCount(); ++i)
        if (nameOf(loader, i) == name)
            return i;
    return -1;
}

// Call it after buildFaces. The result of face() is not checked, as each index is below
// faceCount().
QVector<SceneFace> facesOf(const ModelSceneLoader &loader)
{
    QVector<SceneFace> faces(loader.faceCount());
    for (int i = 0; i < faces.size(); ++i)
        loader.face(i, faces[i]);
    return faces;
}

// Width over height of the fixture's film, 4:3.
const double FilmRatio = 0.816 / 0.612;
// About 126.87 degrees. rotateY with this angle takes X to (-0.6, 0, -0.8), the direction in which
// CamFocal looks.
const double FocalYaw = std::atan2(0.8, -0.6) * 180 / M_PI;

// Where the fixture's meshes are in the scene (Y up, centimetres).
M4 quadTransform() { return M4(); }
// Read from right to left: 20 along X, a quarter turn about Z, then 50 back. The mesh point (10,
// 0, 0) goes to (30, 0, 0), then (0, 30, 0), and ends at (0, 30, -50).
M4 childTransform() { return mul(mul(translate(0, 0, -50), rotateZ(90)), translate(20, 0, 0)); }

} // namespace

// initTestCase writes the baseline scene and the tests load it, each into a loader of its own, or
// write a variant beside it. Expected values come from the matrix helpers above and not from the
// loader, so the two sides stay independent.
class TestModelSceneLoader : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests of this class and removed with it. Rows of one test overwrite each
    // other's scene files, so each row writes its file before loading it.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Written once in initTestCase and only read after that; a test that needs other options must
    // use another file name, or it changes the scene for the tests that follow.
    QString m_baseline;

private slots:
    // QtTest runs this before the other slots, and if a check in here fails they are not run at
    // all.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_baseline = path("scene.fbx");
        QVERIFY(writeScene("fbx-ascii", m_baseline, {"--tex-file", path("tex.png"), "--tex-rel", "tex.png"}));
        QFile texture(path("tex.png"));
        QVERIFY(texture.open(QIODevice::WriteOnly));
        // Not an image, just three bytes. It is enough for the quad to get texture index 0 in
        // facesThroughCamera, so the loader does not depend on the content being a picture.
        texture.write("png");
    }

    // Camera nodes depth first, parents first; the first is the default
    // camera and both loader cameras, in every encoding.
    void cameraOrder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArrayList>("names");
        QTest::addColumn<bool>("fbx");
        const QByteArrayList fbxNames{"CamFocal", "CamPersp", "CamOrtho"};
        QTest::newRow("text") << "fbx-ascii" << QStringList() << fbxNames << true;
        QTest::newRow("binary 7400 zlib") << "fbx-binary" << QStringList{"--compress"} << fbxNames << true;
        QTest::newRow("binary 7500") << "fbx-binary" << QStringList{"--version", "7500"} << fbxNames << true;
        // The Collada fixture has two cameras, so the indices used with FBX files do not carry
        // over.
        QTest::newRow("collada") << "dae" << QStringList() << QByteArrayList{"CamPersp", "CamOrtho"} << false;
    }
    void cameraOrder()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, options);
        QFETCH(QByteArrayList, names);
        QFETCH(bool, fbx);
        const QString file = path(QStringLiteral("order.") + (kind == "dae" ? "dae" : "fbx"));
        QVERIFY(writeScene(kind, file, options));
        ModelSceneLoader loader;
        QCOMPARE(loader.loadFile(file.toLocal8Bit().constData()), 0);
        QCOMPARE(loader.sourceIsFbx(), fbx);
        QCOMPARE(loader.cameraCount(), names.size());
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(nameOf(loader, i), names.at(i));
        QCOMPARE(loader.inputCameraIndex(), 0);
        // No setCameras call has been made, so these are the indices that loading alone has
        // chosen.
        QCOMPARE(loader.outputCameraIndex(), 0);
    }

    // Vertical field of view 40 on a 0.816 x 0.612 film: the aspect is the
    // film's whatever the viewport, the horizontal angle 51.774 degrees.
    void verticalApertureFillsViewportWithFilm_data()
    {
        QTest::addColumn<float>("width");
        QTest::addColumn<float>("height");
        // The first viewport has the film's own shape and the second does not. Both rows expect
        // the same matrix, so an aspect taken from the viewport would fail in the second.
        QTest::newRow("640 x 480") << 640.f << 480.f;
        QTest::newRow("300 x 500") << 300.f << 500.f;
    }
    void verticalApertureFillsViewportWithFilm()
    {
        QFETCH(float, width);
        QFETCH(float, height);
        ModelSceneLoader loader;
        QCOMPARE(loader.loadFile(m_baseline.toLocal8Bit().constData()), 0);
        QCOMPARE(loader.setCameras(1, 1), 0);
        loader.setViewport(0, 0, width, height);
        loader.buildFaces();
        COMPARE_MATRIX(loader.outputProjection(), perspectiveMatrix(40, FilmRatio, 10, 1000));
        COMPARE_MATRIX(loader.outputView(), lookAtMatrix({0, 0, 500}, {0, 0, 0}, {0, 1, 0}));
        const SceneMatrix &p = loader.outputProjection();
        // The first cell is 1 / tan of half the horizontal angle. Here it is 2.747 / 1.3333 =
        // 2.061, which gives twice 25.887, or 51.774 degrees.
        const double fovX = 2 * std::atan(1 / p.at(0, 0)) * 180 / M_PI;
        QVERIFY2(std::fabs(fovX - 51.774) < 0.001, qPrintable(QString::number(fovX)));
        QVERIFY(std::fabs(p.at(1, 1) / p.at(0, 0) - 1.33333) < 1e-4);
    }

    // Focal length 35 on film 0.816 wide: 32.987 degrees across; the film
    // offsets move the projection, the roll turns the up vector, near and far
    // follow the rig's scale of 2, and the camera looks along its node's X.
    void focalLengthCameraWithOffsetRollAndScale()
    {
        ModelSceneLoader loader;
        QCOMPARE(loader.loadFile(m_baseline.toLocal8Bit().constData()), 0);
        // setCameras is not called: CamFocal comes first in the file and is therefore the default
        // for both input and output.
        QCOMPARE(nameOf(loader, loader.outputCameraIndex()), QByteArray("CamFocal"));
        loader.setViewport(0, 0, 800, 600);
        loader.buildFaces();

        // The film width is in inches and the focal length in millimetres, hence 25.4: 20.726 / 70
        // = 0.2961, the tangent of 16.49 degrees, which is half the angle.
        const double fovX = 2 * std::atan(0.816 * 25.4 / (2 * 35)) * 180 / M_PI;
        QVERIFY(std::fabs(fovX - 32.987) < 0.001);
        // The tangents, not the angles, are in the ratio of the film's sides: 0.2961 / 1.3333 =
        // 0.2221, giving about 25.04 degrees from top to bottom.
        const double fovY = 2 * std::atan(std::tan(fovX * M_PI / 360) / FilmRatio) * 180 / M_PI;
        // The film spans 2 units in normalized coordinates, so an offset of 0.1 on a width of
        // 0.816 becomes 0.245, and -0.05 on 0.612 becomes -0.163. The translation stands to the
        // left of the projection so that it shifts the picture by the same amount at any depth.
        const M4 projection = mul(translate(2 * 0.1 / 0.816, 2 * -0.05 / 0.612, 0),
                                  perspectiveMatrix(fovY, FilmRatio, 5 * 2, 2000 * 2));
        COMPARE_MATRIX(loader.outputProjection(), projection);

        // Eye from "Position"; centre 500 along the node's X (its interest
        // distance); up the node's Y turned by the roll about the view axis.
        const M4 rotation = rotateY(FocalYaw);
        const V3 forward = transformPoint(rotation, {1, 0, 0});
        const V3 eye{300, 0, 400};
        // With forward at (-0.6, 0, -0.8) this is 300 - 300 and 400 - 400: the camera looks at the
        // origin.
        const V3 centre{eye[0] + forward[0] * 500, eye[1] + forward[1] * 500, eye[2] + forward[2] * 500};
        const V3 right = normalize(crossOf(forward, {0, 1, 0}));
        const double roll = 10 * M_PI / 180;
        // The up vector leans 10 degrees towards the right-hand side. The right vector (0.8, 0,
        // -0.6) has no height, so the Y part is the cosine alone; the result is about (0.139,
        // 0.985, -0.104).
        const V3 up{std::sin(roll) * right[0], std::cos(roll), std::sin(roll) * right[2]};
        COMPARE_MATRIX(loader.outputView(), lookAtMatrix(eye, centre, up));
        COMPARE_MATRIX(loader.inputView(), lookAtMatrix(eye, centre, up));
    }

    // Orthographic: half height 178, the other side from the viewport's
    // shape; near and far as stored.
    void orthographicScale_data()
    {
        QTest::addColumn<float>("width");
        QTest::addColumn<float>("height");
        QTest::addColumn<double>("halfWidth");
        QTest::addColumn<double>("halfHeight");
        // The shorter side of the viewport gets the 178 and the longer one grows with the shape:
        // 178 * 400 / 300 = 237.33. The next row swaps the two sides.
        QTest::newRow("400 x 300") << 400.f << 300.f << 237.333333 << 178.0;
        QTest::newRow("300 x 400") << 300.f << 400.f << 178.0 << 237.333333;
        // The viewport counts as 400 x 300 here, so the expected sides are those of the first row.
        QTest::newRow("fractions truncated") << 400.9f << 300.9f << 237.333333 << 178.0;
    }
    void orthographicScale()
    {
        QFETCH(float, width);
        QFETCH(float, height);
        QFETCH(double, halfWidth);
        QFETCH(double, halfHeight);
        ModelSceneLoader loader;
        QCOMPARE(loader.loadFile(m_baseline.toLocal8Bit().constData()), 0);
        QCOMPARE(loader.setCameras(2, 2), 0);
        loader.setViewport(0, 0, width, height);
        loader.buildFaces();
        COMPARE_MATRIX(loader.outputProjection(), orthoMatrix(-halfWidth, halfWidth, -halfHeight, halfHeight, 1, 1000));
        COMPARE_MATRIX(loader.outputView(), lookAtMatrix({0, 0, 300}, {0, 0, 0}, {0, 1, 0}));
    }

    // Every face of the scene through the vertical camera, against the
    // scene's own transforms and the GL formulas.
    void facesThroughCamera()
    {
        ModelSceneLoader loader;
        QCOMPARE(loader.loadFile(m_baseline.toLocal8Bit().constData()), 0);
        QCOMPARE(loader.setCameras(1, 1), 0);
        loader.setViewport(0, 0, 640, 480);
        QCOMPARE(loader.buildFaces(), 0);
        const QVector<SceneFace> faces = facesOf(loader);
        QCOMPARE(faces.size(), 3); // the quad in two triangles, the child's triangle

        // Projection times view, worked out once; the placement of each mesh is multiplied in on
        // the right further down.
        const M4 pv = mul(perspectiveMatrix(40, FilmRatio, 10, 1000), lookAtMatrix({0, 0, 500}, {0, 0, 0}, {0, 1, 0}));
        for (int f = 0; f < faces.size(); ++f) {
            const SceneFace &face = faces.at(f);
            // The faces come in node order: the parent's quad gives the first two triangles and
            // the child mesh the last.
            const bool quad = f < 2;
            QCOMPARE(face.vertexCount, 3);
            QCOMPARE(face.hasUV, quad ? 1 : 0);
            QCOMPARE(face.hasNormals, 1);
            QCOMPARE(face.textureIndex, quad ? 0 : -1);
            double depth = 0;
            for (int k = 0; k < 3; ++k) {
                const SceneVertex &v = face.vertices[k];
                // x, y and z of a vertex are in the mesh's own coordinates, so the mesh's
                // placement in the scene has to be applied before view and projection.
                const V3 out = transformPoint(mul(pv, quad ? quadTransform() : childTransform()), {v.x, v.y, v.z});
                QVERIFY2(near(v.outX, out[0]) && near(v.outY, out[1]) && near(v.outZ, out[2]),
                         qPrintable(QStringLiteral("face %1 vertex %2").arg(f).arg(k)));
                // The input camera is the output camera: the same numbers.
                QCOMPARE(v.inX, v.outX);
                QCOMPARE(v.inY, v.outY);
                depth += out[2];
                if (quad) {
                    QVERIFY(std::fabs(std::fabs(v.x) - 50) < 1e-9 && std::fabs(std::fabs(v.y) - 50) < 1e-9);
                    // The texture runs once across the quad: x = -50 gives u = 0 and x = 50 gives
                    // u = 1, and likewise for v.
                    QVERIFY(near(v.u, (v.x + 50) / 100) && near(v.v, (v.y + 50) / 100));
                } else {
                    QCOMPARE(v.u, 0.0);
                    QCOMPARE(v.v, 0.0);
                }
                // The camera looks down -Z with Y up: eye-space normals are
                // the scene's +Z (the child's normal is generated, counter-
                // clockwise).
                QVERIFY2(near(v.nx, 0) && near(v.ny, 0) && near(v.nz, 1),
                         qPrintable(QStringLiteral("%1 %2 %3").arg(v.nx).arg(v.ny).arg(v.nz)));
            }
            // meanDepth is the average of the projected depths of the corners, after the division
            // by w, and not a distance from the camera.
            QVERIFY(near(face.meanDepth, depth / 3, 1e-6));
        }
        // The quad spans the same NDC square as its corners project to.
        const V3 corner = transformPoint(pv, {50, 50, 0});
        // At a distance of 500 the corner lands at x = 2.061 * 50 / 500 = 0.206 and y = 2.747 * 50
        // / 500 = 0.275. Their ratio of 0.75 is the film's height over its width.
        QVERIFY(corner[0] > 0 && corner[0] < 1 && near(corner[0] / corner[1], 1 / FilmRatio));

        SceneFace out;
        // With three faces the last valid index is 2, so 3 is the first one past the end.
        QCOMPARE(loader.face(3, out), -1);
        QCOMPARE(loader.face(-1, out), -1);
    }

    // Two different cameras: the input corners come through the input
    // camera, the output ones through the output camera.
    void separateInputCamera()
    {
        ModelSceneLoader loader;
        QCOMPARE(loader.loadFile(m_baseline.toLocal8Bit().constData()), 0);
        // The input camera is the first argument and the output camera the second: here the
        // orthographic one and the perspective one.
        QCOMPARE(loader.setCameras(2, 1), 0);
        loader.setViewport(0, 0, 400, 300);
        loader.buildFaces();
        const M4 in = mul(orthoMatrix(-237.333333, 237.333333, -178, 178, 1, 1000),
                          lookAtMatrix({0, 0, 300}, {0, 0, 0}, {0, 1, 0}));
        const QVector<SceneFace> faces = facesOf(loader);
        QCOMPARE(faces.size(), 3);
        for (const SceneFace &face : faces) {
            for (int k = 0; k < face.vertexCount; ++k) {
                const SceneVertex &v = face.vertices[k];
                // Only the last face belongs to the child mesh. Comparing addresses works because
                // the loop variable is a reference into the vector; with a copy the test would not
                // match and the quad's placement would be used throughout.
                const V3 world = transformPoint(&face == &faces.last() ? childTransform() : quadTransform(), {v.x, v.y, v.z});
                const V3 expected = transformPoint(in, world);
                QVERIFY(near(v.inX, expected[0]) && near(v.inY, expected[1]));
                // A quad corner at x = 50 comes out at 50 / 237.33 = 0.2107 through the input
                // camera and at 0.2061 through the output one, so a mix-up of the two cannot pass.
                QVERIFY(v.inX != v.outX);
            }
        }
    }

    // The same scene in other encodings and frames gives the same faces:
    // Z up is turned to Y up, metres are scaled to centimetres, a file
    // already in Y up and centimetres is left as it is.
    void sameFacesInEveryFrameAndEncoding_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("fbx text, Y up, metres") << "fbx-ascii" << QStringList{"--frame", "yup-m"};
        QTest::newRow("fbx text, Z up, centimetres") << "fbx-ascii" << QStringList{"--frame", "zup-cm"};
        QTest::newRow("fbx text, Z up, metres") << "fbx-ascii" << QStringList{"--frame", "zup-m"};
        QTest::newRow("fbx binary, zlib arrays") << "fbx-binary" << QStringList{"--compress"};
        QTest::newRow("fbx binary 7500, Z up, metres") << "fbx-binary" << QStringList{"--version", "7500", "--frame", "zup-m"};
        QTest::newRow("collada, Y up, centimetres") << "dae" << QStringList{"--frame", "yup-cm"};
        QTest::newRow("collada, Z up, metres") << "dae" << QStringList{"--frame", "zup-m"};
    }
    void sameFacesInEveryFrameAndEncoding()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, options);
        // Returns a bool instead of checking inside, because QVERIFY contains a plain return and
        // does not compile in a lambda with a result. Each call uses a fresh loader, so nothing
        // carries over from the baseline to the variant.
        auto facesThroughPersp = [](const QString &file, QVector<SceneFace> &faces) {
            ModelSceneLoader loader;
            if (loader.loadFile(file.toLocal8Bit().constData()) != 0)
                return false;
            const int camera = cameraNamed(loader, "CamPersp");
            if (camera < 0 || loader.setCameras(camera, camera) != 0)
                return false;
            loader.setViewport(0, 0, 640, 480);
            loader.buildFaces();
            faces = facesOf(loader);
            return true;
        };
        QVector<SceneFace> expected, got;
        // The baseline, FBX text in Y up and centimetres, is the yardstick; the rows therefore do
        // not list that combination.
        QVERIFY(facesThroughPersp(m_baseline, expected));
        const QString file = path(QStringLiteral("variant.") + (kind == "dae" ? "dae" : "fbx"));
        QVERIFY(writeScene(kind, file, options));
        QVERIFY(facesThroughPersp(file, got));
        // Checked before the loop, which indexes both lists with the same number. The order of
        // faces and corners has to agree too, not just the set of them.
        QCOMPARE(got.size(), expected.size());
        for (int f = 0; f < got.size(); ++f) {
            const SceneFace &a = got.at(f), &b = expected.at(f);
            QCOMPARE(a.vertexCount, b.vertexCount);
            QCOMPARE(a.hasUV, b.hasUV);
            QVERIFY(near(a.meanDepth, b.meanDepth));
            for (int k = 0; k < a.vertexCount; ++k) {
                const SceneVertex &x = a.vertices[k], &y = b.vertices[k];
                QVERIFY2(near(x.outX, y.outX) && near(x.outY, y.outY) && near(x.outZ, y.outZ),
                         qPrintable(QStringLiteral("face %1 vertex %2: %3 %4 %5 / %6 %7 %8")
                                        .arg(f).arg(k).arg(x.outX).arg(x.outY).arg(x.outZ)
                                        .arg(y.outX).arg(y.outY).arg(y.outZ)));
                QVERIFY(near(x.u, y.u) && near(x.v, y.v));
                // Normals keep their direction; their length follows the unit.
                const V3 n1 = normalize({x.nx, x.ny, x.nz}), n2 = normalize({y.nx, y.ny, y.nz});
                QVERIFY(near(n1[0], n2[0]) && near(n1[1], n2[1]) && near(n1[2], n2[2]));
            }
        }
    }

    // A camera with a target looks at the target's place, keeping its own
    // up vector.
    void cameraLooksAtItsTarget()
    {
        const QString file = path("aim.fbx");
        QVERIFY(writeScene("fbx-ascii", file, {"--aim"}));
        ModelSceneLoader loader;
        QCOMPARE(loader.loadFile(file.toLocal8Bit().constData()), 0);
        QCOMPARE(loader.setCameras(1, 1), 0);
        loader.setViewport(0, 0, 640, 480);
        loader.buildFaces();
        // The expected view is aimed at the target, 100 above the origin. The up vector passed in
        // is no longer perpendicular to that direction, and lookAtMatrix straightens it.
        COMPARE_MATRIX(loader.outputView(), lookAtMatrix({0, 0, 500}, {0, 100, 0}, {0, 1, 0}));
    }

    // The debug lines of a camera set-up and of every polygon; the gate fit
    // is stretch from the first set-up on.
    void debugLines()
    {
        // A message handler is a plain function pointer, so the lambda below cannot capture
        // anything; a static list can be used without a capture. It outlives the call and so is
        // emptied first.
        static QStringList lines;
        lines.clear();
        ModelSceneLoader loader;
        QCOMPARE(loader.loadFile(m_baseline.toLocal8Bit().constData()), 0);
        QCOMPARE(loader.setCameras(1, 1), 0);
        loader.setViewport(0, 0, 640, 480);
        // Installed after loading, so that only the lines of buildFaces are collected, and taken
        // out again before the first check, since a failing check leaves the test at once.
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                if (type == QtDebugMsg && QByteArray(context.category) == "MSG")
                    lines.append(text);
            });
        loader.buildFaces();
        qInstallMessageHandler(previous);
        // Twice, for the input and the output camera are set up separately even when both are the
        // same one. The lVerticeCount line comes once for each of the three triangles.
        QCOMPARE(lines.count(QStringLiteral("------------------------------------")), 2);
        QCOMPARE(lines.count(QStringLiteral("ApertureMode: 2")), 2);
        QCOMPARE(lines.count(QStringLiteral("GateFit: 5")), 2);
        QCOMPARE(lines.count(QStringLiteral("lVerticeCount: 3")), 3);
        // Matched by pattern, as the digits after 51.77 are subject to rounding. The index is
        // needed for the next check: the vertical angle must be on the line right after.
        const int fovX = lines.indexOf(QRegularExpression("^Camera - lFieldOfViewX: 51\\.77\\d*"));
        QVERIFY2(fovX >= 0, qPrintable(lines.join('\n')));
        QCOMPARE(lines.at(fovX + 1), QStringLiteral("Camera - lFieldOfViewY: 40"));
    }

    // Without a camera the faces carry world coordinates: whatever the
    // file's up axis and unit, they come out Y up in centimetres (a file
    // already so is left as it is).
    void worldIsYUpInCentimetres_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("frame");
        for (const char *frame : {"yup-cm", "yup-m", "zup-cm", "zup-m"}) {
            QTest::addRow("fbx text %s", frame) << "fbx-ascii" << frame;
            QTest::addRow("collada %s", frame) << "dae" << frame;
        }
        QTest::newRow("fbx binary zup-m") << "fbx-binary" << "zup-m";
    }
    void worldIsYUpInCentimetres()
    {
        QFETCH(QString, kind);
        QFETCH(QString, frame);
        const QString file = path(QStringLiteral("world.") + (kind == "dae" ? "dae" : "fbx"));
        QVERIFY(writeScene(kind, file, {"--no-cameras", "--frame", frame}));
        ModelSceneLoader loader;
        QCOMPARE(loader.loadFile(file.toLocal8Bit().constData()), 0);
        QCOMPARE(loader.cameraCount(), 0);
        loader.setViewport(0, 0, 640, 480);
        loader.buildFaces();
        const QVector<SceneFace> faces = facesOf(loader);
        QCOMPARE(faces.size(), 3);
        const QVector<V3> quad{{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}};
        QVector<V3> child;
        // The child's corners in the scene work out as (0, 20, -50), (0, 30, -50) and (-10, 20,
        // -50).
        for (const V3 &p : QVector<V3>{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}})
            child.append(transformPoint(childTransform(), p));
        for (int f = 0; f < faces.size(); ++f) {
            const QVector<V3> &corners = f < 2 ? quad : child;
            for (int k = 0; k < faces.at(f).vertexCount; ++k) {
                const SceneVertex &v = faces.at(f).vertices[k];
                // Asks only whether the vertex is one of the mesh's corners, within a thousandth
                // of a centimetre, so the test does not depend on which corner a triangle starts
                // with.
                const bool known = std::any_of(corners.begin(), corners.end(), [&](const V3 &c) {
                    return std::fabs(v.outX - c[0]) < 1e-3 && std::fabs(v.outY - c[1]) < 1e-3
                        && std::fabs(v.outZ - c[2]) < 1e-3;
                });
                QVERIFY2(known, qPrintable(QStringLiteral("face %1: %2 %3 %4").arg(f).arg(v.outX).arg(v.outY).arg(v.outZ)));
                QCOMPARE(v.inX, v.outX);
            }
        }
    }

    // A Collada camera's eye is its node's place (its "Position" taken
    // through the node), and its view is the node's -Z.
    void colladaCameraSeesFromItsNode()
    {
        const QString file = path("camera.dae");
        QVERIFY(writeScene("dae", file, {"--frame", "zup-m"}));
        ModelSceneLoader loader;
        QCOMPARE(loader.loadFile(file.toLocal8Bit().constData()), 0);
        QVERIFY(!loader.sourceIsFbx());
        QCOMPARE(loader.setCameras(0, 0), 0);
        loader.setViewport(0, 0, 640, 480);
        loader.buildFaces();
        // Only the direction to the centre matters, as lookAtMatrix normalizes it; the origin is
        // simply a point on the node's -Z axis. The file is in metres and Z up, yet the eye is
        // expected at 500 centimetres along Z.
        COMPARE_MATRIX(loader.outputView(), lookAtMatrix({0, 0, 500}, {0, 0, 0}, {0, 1, 0}));
        // yfov 40 on aspect 4:3 becomes a horizontal angle over a film of
        // that aspect: the same frustum.
        COMPARE_MATRIX(loader.outputProjection(), perspectiveMatrix(40, FilmRatio, 10, 1000));
    }

    // A Collada orthographic camera (which Assimp reads as a perspective
    // one) projects as the orthographic FBX camera does.
    void colladaOrthographicCamera()
    {
        const QString file = path("ortho.dae");
        QVERIFY(writeScene("dae", file, {"--frame", "zup-m"}));
        ModelSceneLoader loader;
        QCOMPARE(loader.loadFile(file.toLocal8Bit().constData()), 0);
        // Makes sure that index 1 is the orthographic camera before it is chosen by that number.
        QCOMPARE(nameOf(loader, 1), QByteArray("CamOrtho"));
        QCOMPARE(loader.setCameras(1, 1), 0);
        loader.setViewport(0, 0, 400, 300);
        loader.buildFaces();
        COMPARE_MATRIX(loader.outputProjection(), orthoMatrix(-237.333333, 237.333333, -178, 178, 1, 1000));
        COMPARE_MATRIX(loader.outputView(), lookAtMatrix({0, 0, 300}, {0, 0, 0}, {0, 1, 0}));
    }

    // The three candidates for a texture file, in order: the stored name,
    // the scene's folder with the relative name, the scene's folder with the
    // bare file name.
    void textureCandidates_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("placedAt");
        QTest::addColumn<bool>("relativeScenePath");
        // The @ is replaced by the row's temporary folder, which is not known while the table is
        // built. An empty placedAt, as in the last row, means that no texture file is made and
        // none may be found.
        QTest::newRow("stored name exists") << "@/elsewhere/t1.png" << "maps/t1.png" << "elsewhere/t1.png" << false;
        QTest::newRow("relative name beside the scene") << "/gone/old/maps/t2.png" << "maps/t2.png" << "scene/maps/t2.png" << false;
        QTest::newRow("relative with dots") << "/gone/t3.png" << "../shared/./t3.png" << "shared/t3.png" << false;
        // The bare name has to be cut at backslashes as well, so that t4.png is found beside the
        // scene on a system whose own separator is the slash.
        QTest::newRow("bare name, Windows path") << "C:\\old\\maps\\t4.png" << "missing\\t4.png" << "scene/t4.png" << false;
        QTest::newRow("bare name, scene opened by a relative path") << "/gone/t5.png" << "" << "scene/t5.png" << true;
        QTest::newRow("nowhere") << "/gone/t6.png" << "maps/t6.png" << "" << false;
    }
    void textureCandidates()
    {
        QFETCH(QString, stored);
        QFETCH(QString, relative);
        QFETCH(QString, placedAt);
        QFETCH(bool, relativeScenePath);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("scene"));
        stored.replace('@', dir.path());
        const QString scene = dir.filePath("scene/textured.fbx");
        QVERIFY(writeScene("fbx-ascii", scene, {"--tex-file", stored, "--tex-rel", relative}));
        if (!placedAt.isEmpty()) {
            QVERIFY(QDir(dir.path()).mkpath(QFileInfo(dir.filePath(placedAt)).path()));
            QFile texture(dir.filePath(placedAt));
            QVERIFY(texture.open(QIODevice::WriteOnly));
            texture.write("png");
        }
        // The working folder belongs to the whole process. It is put back right after loading and
        // before any check that could leave the test, or later tests would run in a folder that
        // has been deleted.
        const QString before = QDir::currentPath();
        if (relativeScenePath)
            QDir::setCurrent(dir.filePath("scene"));
        ModelSceneLoader loader;
        StdoutCapture out;
        // The temporary byte array lives until the end of this statement, which covers the call.
        // Taking the pointer out into a variable first would leave it dangling.
        const int loaded = loader.loadFile(relativeScenePath ? "textured.fbx" : scene.toLocal8Bit().constData());
        QDir::setCurrent(before);
        // Ends the capture before the checks, so that their messages reach the real output.
        const QByteArray printed = out.text();
        QCOMPARE(loaded, 0);
        loader.setViewport(0, 0, 100, 100);
        loader.buildFaces();
        SceneFace quad;
        QCOMPARE(loader.face(0, quad), 0);
        char buffer[1024];
        if (placedAt.isEmpty()) {
            // The message gives the name as stored in the scene, not the last place that was
            // tried.
            QCOMPARE(printed, "Failed to load texture file: " + stored.toLocal8Bit() + "\n");
            QCOMPARE(loader.textureCount(), 0);
            QCOMPARE(quad.textureIndex, -1);
            QCOMPARE(loader.textureFileName(0, buffer, sizeof buffer), -1);
        } else {
            QCOMPARE(printed, QByteArray());
            QCOMPARE(loader.textureCount(), 1);
            QCOMPARE(quad.textureIndex, 0);
            QCOMPARE(loader.textureFileName(0, buffer, sizeof buffer), 0);
            // Canonical paths make names with dots in them, such as scene/../shared/./t3.png,
            // comparable. The working folder has been restored by now, so for a scene opened by a
            // relative path the returned name must still lead to the file from elsewhere.
            QCOMPARE(QFileInfo(QString::fromLocal8Bit(buffer)).canonicalFilePath(),
                     QFileInfo(dir.filePath(placedAt)).canonicalFilePath());
            QCOMPARE(loader.textureFileName(1, buffer, sizeof buffer), -1);
        }
    }

    // Without triangulation quads stay quads without a message; a pentagon
    // is announced and left out, never written past four corners.
    void polygonsOfMoreThanFourCorners()
    {
        const QString file = path("pentagon.fbx");
        QVERIFY(writeScene("fbx-ascii", file, {"--pentagon"}));
        {
            ModelSceneLoader loader;
            // Set before loadFile; the second loader below leaves the setting alone and gets
            // triangles.
            loader.setTriangulate(false);
            QCOMPARE(loader.loadFile(file.toLocal8Bit().constData()), 0);
            loader.setViewport(0, 0, 640, 480);
            StdoutCapture out;
            loader.buildFaces();
            // The whole output is compared, so the message must come once and without a line
            // break. Two faces remain: the quad with four corners and the child's triangle.
            QCOMPARE(out.text(), QByteArray("Unsupported non triangle face."));
            const QVector<SceneFace> faces = facesOf(loader);
            QCOMPARE(faces.size(), 2);
            QCOMPARE(faces.at(0).vertexCount, 4);
            QCOMPARE(faces.at(1).vertexCount, 3);
        }
        ModelSceneLoader loader;
        QCOMPARE(loader.loadFile(file.toLocal8Bit().constData()), 0);
        StdoutCapture out;
        loader.buildFaces();
        QCOMPARE(out.text(), QByteArray());
        // The quad gives two triangles, the child mesh one, and the pentagon three, as a polygon
        // of n corners splits into n - 2.
        QCOMPARE(loader.faceCount(), 2 + 1 + 3);
    }

    // A scene without cameras: no choices, no default, and the faces keep the
    // identity matrices.
    void sceneWithoutCameras_data()
    {
        // Naming a default camera in the file must not produce one: the result is the same whether
        // the name is that of a producer camera, of a mesh node, or of nothing in the scene.
        QTest::addColumn<QString>("defaultCamera");
        QTest::newRow("producer camera named") << "Producer Perspective";
        QTest::newRow("a mesh node named") << "Quad";
        QTest::newRow("nothing of that name") << "Nobody";
    }
    void sceneWithoutCameras()
    {
        QFETCH(QString, defaultCamera);
        const QString file = path("nocamera.fbx");
        QVERIFY(writeScene("fbx-ascii", file, {"--no-cameras", "--default-camera", defaultCamera}));
        ModelSceneLoader loader;
        QCOMPARE(loader.loadFile(file.toLocal8Bit().constData()), 0);
        QCOMPARE(loader.cameraCount(), 0);
        QCOMPARE(loader.outputCameraIndex(), -1);
        loader.setViewport(0, 0, 640, 480);
        loader.buildFaces();
        COMPARE_MATRIX(loader.outputProjection(), M4());
        COMPARE_MATRIX(loader.outputView(), M4());
        QCOMPARE(loader.faceCount(), 3);
        SceneFace face;
        QCOMPARE(loader.face(0, face), 0);
        // Holds because face 0 belongs to the quad, whose placement is the identity. The child's
        // vertices would still be moved by their node even without a camera.
        QCOMPARE(face.vertices[0].outX, face.vertices[0].x);
    }

    // Bad files and bad arguments: -1, a message on the standard output,
    // nothing written past a buffer.
    void badFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("message");
        // Empty bytes mean that no file is written at all, so the loader meets a path that does
        // not exist.
        QTest::newRow("missing") << QByteArray() << QByteArray("Error returned: Unable to open file");
        QTest::newRow("not a scene") << QByteArray("; FBX 7.4.0\nObjects: { Model: 1, \"x\"") << QByteArray("Error returned: FBX records: file ends inside a block");
        QTest::newRow("binary cut short") << QByteArray("cut") << QByteArray("Error returned: FBX records:");
        // The producer cameras live in FBX 6 files only, which are not read.
        QTest::newRow("FBX 6 with producer cameras")
            << QByteArray("; FBX 6.1.0 project file\n"
                          "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 6100\n}\n"
                          "Objects:  {\n"
                          "\tModel: \"Model::Producer Perspective\", \"Camera\" {\n\t\tVersion: 232\n"
                          "\t\tProperties60:  {\n"
                          "\t\t\tProperty: \"Position\", \"Vector\", \"A\",0,71.3,287.5\n"
                          "\t\t\tProperty: \"FieldOfView\", \"FieldOfView\", \"A\",40\n"
                          "\t\t}\n\t\tPosition: 0,71.3,287.5\n\t\tUp: 0,1,0\n\t\tLookAt: 0,0,0\n\t}\n}\n"
                          "Version5:  {\n\tRendererSetting:  {\n\t\tDefaultCamera: \"Producer Perspective\"\n\t}\n}\n")
            << QByteArray("Error returned: FBX 6.1 files are not read, only FBX 7.1 (2011) and later.");
    }
    void badFilesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, message);
        const QString file = path("bad.fbx");
        // Each row starts without the file, so "missing" does not depend on which rows ran before
        // it.
        QFile::remove(file);
        // The table cannot run the fixture script, so the real content for this row is made here:
        // the first 1500 bytes of a valid binary scene.
        if (QTest::currentDataTag() == QLatin1String("binary cut short")) {
            const QString whole = path("whole.fbx");
            QVERIFY(writeScene("fbx-binary", whole, {"--compress"}));
            QFile in(whole);
            QVERIFY(in.open(QIODevice::ReadOnly));
            bytes = in.readAll().left(1500);
        }
        if (!bytes.isEmpty()) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        ModelSceneLoader loader;
        StdoutCapture out;
        QCOMPARE(loader.loadFile(file.toLocal8Bit().constData()), -1);
        const QByteArray printed = out.text();
        // Compares only the start, because the text after the listed part may vary from case to
        // case; every message has to end with an empty line.
        QVERIFY2(printed.startsWith(message) && printed.endsWith("\n\n"), printed.constData());
        QCOMPARE(loader.cameraCount(), 0);
        // Building after a failed load is allowed: it reports success and leaves an empty list of
        // faces.
        QCOMPARE(loader.buildFaces(), 0);
        QCOMPARE(loader.faceCount(), 0);
    }

    void longPathIsRefused()
    {
        // 1109 bytes in all. The path is refused with a message like any other bad file.
        const QByteArray longPath = "/tmp/" + QByteArray(1100, 'x') + ".fbx";
        ModelSceneLoader loader;
        StdoutCapture out;
        QCOMPARE(loader.loadFile(longPath.constData()), -1);
        QVERIFY(out.text().startsWith("Error returned: "));
    }

    void indexArgumentsAreChecked()
    {
        ModelSceneLoader loader;
        QCOMPARE(loader.loadFile(m_baseline.toLocal8Bit().constData()), 0);
        char buffer[16];
        std::memset(buffer, 'z', sizeof buffer);
        QCOMPARE(loader.cameraName(3, buffer, sizeof buffer), -1);
        QCOMPARE(loader.cameraName(-1, buffer, sizeof buffer), -1);
        // "CamFocal" needs nine bytes: eight do not hold it, and nothing
        // past them is written.
        char small[9];
        std::memset(small, 'z', sizeof small);
        QCOMPARE(loader.cameraName(0, small, 8), -1);
        // The failed call leaves an empty string behind, so a caller that ignores the result does
        // not read stale bytes.
        QCOMPARE(small[0], '\0');
        // The array has nine bytes but the call was told eight; the untouched last one shows that
        // the given size is respected.
        QCOMPARE(small[8], 'z');
        QCOMPARE(loader.cameraName(0, small, 9), 0);
        QCOMPARE(QByteArray(small), QByteArray("CamFocal"));
        QCOMPARE(loader.textureFileName(-1, buffer, sizeof buffer), -1);
        // The baseline scene has a texture 0, so the refusal here comes from the missing buffer
        // and not from the index.
        QCOMPARE(loader.textureFileName(0, nullptr, 0), -1);

        QCOMPARE(loader.setCameras(1, 2), 0);
        QCOMPARE(loader.setCameras(9, 0), -1);
        // The call with input 9 changed nothing: the input camera is still the 1 from the call
        // before it.
        QCOMPARE(loader.inputCameraIndex(), 1);
        // The input camera is set before the output index is refused.
        QCOMPARE(loader.setCameras(2, 3), -1);
        QCOMPARE(loader.inputCameraIndex(), 2);
        // This 2 is left over from setCameras(1, 2); the refused index 3 has not replaced it.
        QCOMPARE(loader.outputCameraIndex(), 2);
        // -1 is a valid choice that means no camera, unlike an index past the end.
        QCOMPARE(loader.setCameras(-1, -1), 0);
        QCOMPARE(loader.outputCameraIndex(), -1);
    }
};

KORBO_TEST_GUILESS_MAIN(TestModelSceneLoader)
#include "tst_modelsceneloader.moc"
