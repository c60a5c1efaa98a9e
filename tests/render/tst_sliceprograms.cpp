// The uniform tables the program's renderers and the host plug-in share, run
// over a recording stand-in for a shader program: every name a table asks for
// is a uniform the shader sources declare, each location lands in its own
// field, the setters write the values where they belong, and a copy of the
// area program is made once per key, the generic program standing in for a
// copy that does not build.
#include "render/agent/SlicePrograms.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace {

// Answers each new name with the next location (from 10) and records the
// values set, by location.
struct RecordingProgram
{
    QHash<QByteArray, int> locations;
    QHash<int, QVariantList> values;
    QByteArray vertex = "#version 120\nvoid main() {}\n";
    QByteArray fragment = "#version 120\nvoid main() {}\n";
    int binds = 0;
    int releases = 0;

    int uniformLocation(const char *name)
    {
        if (!locations.contains(name))
            locations.insert(name, 10 + locations.size());
        return locations.value(name);
    }
    void setUniformValue(int location, int value) { values[location] = {value}; }
    void setUniformValue(int location, float value) { values[location] = {value}; }
    void setUniformValue(int location, float x, float y, float z, float w) { values[location] = {x, y, z, w}; }
    void bind() { ++binds; }
    void release() { ++releases; }
    QByteArray vertexSource() const { return vertex; }
    QByteArray fragmentSource() const { return fragment; }
};

using Programs = SlicePrograms<RecordingProgram>;

// The uniforms a program's two shader files declare, read from the sources.
QSet<QByteArray> declaredUniforms(const QString &program)
{
    QSet<QByteArray> names;
    const QString base = qEnvironmentVariable("KORBO_SOURCE_DIR") + QStringLiteral("/resources/GLSL/") + program;
    static const QRegularExpression declaration(QStringLiteral("^\\s*uniform\\s+\\w+\\s+(\\w+)\\s*;"),
                                                QRegularExpression::MultilineOption);
    for (const QString &suffix : {QStringLiteral(".vert"), QStringLiteral(".frag")}) {
        QFile file(base + suffix);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        auto it = declaration.globalMatch(QString::fromUtf8(file.readAll()));
        while (it.hasNext())
            names.insert(it.next().captured(1).toUtf8());
    }
    return names;
}

struct Curves
{
    float gamma;
    float corr;
    float curvature;
};

struct ImageMask
{
    float contrast;
    float threshold;
    float bright;
};

} // namespace

class TstSlicePrograms : public QObject
{
    Q_OBJECT

private slots:
    void maskTablesAskForDeclaredUniforms_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("which"); // 0 image mask, 1 vector mask, 2 edge blend
        QTest::newRow("image mask") << "renderImgMask" << 0;
        QTest::newRow("vector mask") << "renderMask" << 1;
        QTest::newRow("edge blend") << "renderBlend" << 2;
    }
    // Each program is asked only for uniforms its shaders declare, and for
    // every one of them.
    void maskTablesAskForDeclaredUniforms()
    {
        QFETCH(QString, file);
        QFETCH(int, which);
        const QSet<QByteArray> declared = declaredUniforms(file);
        QVERIFY2(!declared.isEmpty(), qPrintable(file + " not found (KORBO_SOURCE_DIR)"));
        RecordingProgram programs[3];
        Programs p;
        p.imageMask = &programs[0];
        p.mask = &programs[1];
        p.blend = &programs[2];
        p.resolveMaskLocations();
        const QList<QByteArray> asked = programs[which].locations.keys();
        QCOMPARE(QSet<QByteArray>(asked.begin(), asked.end()), declared);
    }

    // Every location lands in the field of its name, and the setters write
    // the values there.
    void locationsAndValuesMeetByName()
    {
        RecordingProgram image;
        RecordingProgram mask;
        RecordingProgram blend;
        Programs p;
        p.imageMask = &image;
        p.mask = &mask;
        p.blend = &blend;
        p.resolveMaskLocations();
        QCOMPARE(p.imageMaskLoc.maskTransform, image.locations.value("maskTransform"));
        QCOMPARE(p.imageMaskLoc.inputTexture, image.locations.value("inputTexture"));
        QCOMPARE(p.imageMaskLoc.contrast, image.locations.value("contrast"));
        QCOMPARE(p.imageMaskLoc.threshold, image.locations.value("threshold"));
        QCOMPARE(p.imageMaskLoc.bright, image.locations.value("bright"));
        QCOMPARE(p.maskLoc.smooth, mask.locations.value("_smooth"));
        QCOMPARE(p.maskLoc.alphaMode, mask.locations.value("_alphaMode"));
        QCOMPARE(p.blendLoc.gamma, blend.locations.value("_gamma"));
        QCOMPARE(p.blendLoc.corr, blend.locations.value("_corr"));
        QCOMPARE(p.blendLoc.curvature, blend.locations.value("_curvature"));

        p.setBlendUniforms(Curves{2.2f, 0.5f, 1.5f});
        QCOMPARE(blend.values.value(blend.locations.value("_gamma")), QVariantList{2.2f});
        QCOMPARE(blend.values.value(blend.locations.value("_corr")), QVariantList{0.5f});
        QCOMPARE(blend.values.value(blend.locations.value("_curvature")), QVariantList{1.5f});

        p.setImageMaskUniforms(ImageMask{0.25f, 0.75f, -0.5f});
        QCOMPARE(image.values.value(image.locations.value("inputTexture")), QVariantList{0});
        QCOMPARE(image.values.value(image.locations.value("contrast")), QVariantList{0.25f});
        QCOMPARE(image.values.value(image.locations.value("threshold")), QVariantList{0.75f});
        QCOMPARE(image.values.value(image.locations.value("bright")), QVariantList{-0.5f});
        // The transform is the caller's.
        QVERIFY(!image.values.contains(image.locations.value("maskTransform")));
    }

    // A copy is built once per key, from the area program's vertex source
    // and its fragment source with the key's switches defined, and resolved;
    // a copy that does not build leaves the generic program for that key,
    // which is not tried again.
    void areaCopiesAreMadeOncePerKey()
    {
        RecordingProgram generic;
        generic.fragment = "#version 120\nuniform float _opacity;\nvoid main() {}\n";
        Programs p;
        p.area = &generic;
        p.areaLoc.opacity = 77;
        std::vector<std::unique_ptr<RecordingProgram>> made;
        QList<QByteArray> fragments;
        bool builds = true;
        auto make = [&](const QByteArray &vertex, const QByteArray &fragment) -> RecordingProgram * {
            fragments << fragment;
            if (!builds || vertex != generic.vertex)
                return nullptr;
            made.push_back(std::make_unique<RecordingProgram>());
            return made.back().get();
        };

        // Key 2: two layers, no masks, no overlays, gammas not 1.
        const RecordingProgram *copy = p.areaVariantFor(2, make).program;
        QCOMPARE(made.size(), std::size_t(1));
        QCOMPARE(copy, made.front().get());
        QCOMPARE(fragments.size(), 1);
        QVERIFY(fragments.front().startsWith("#version 120\n#define FIXED_TEXTURE_USE 2\n#define FIXED_OUT_MASK 0\n"));
        QVERIFY(fragments.front().endsWith("uniform float _opacity;\nvoid main() {}\n"));
        // Resolved while bound: its own locations, the samplers set.
        QCOMPARE(copy->binds, 1);
        QCOMPARE(copy->releases, 1);
        QCOMPARE(p.areaVariantFor(2, make).loc.opacity, copy->locations.value("_opacity"));
        QCOMPARE(p.areaVariantFor(2, make).program, copy);
        QCOMPARE(fragments.size(), 1);

        builds = false;
        const Programs::AreaVariant fallback = p.areaVariantFor(5, make);
        QCOMPARE(fallback.program, &generic);
        QCOMPARE(fallback.loc.opacity, 77);
        QCOMPARE(p.areaVariantFor(5, make).program, &generic);
        QCOMPARE(fragments.size(), 2);
        QCOMPARE(generic.binds, 0);
    }
};

KORBO_TEST_GUILESS_MAIN(TstSlicePrograms)

#include "tst_sliceprograms.moc"
