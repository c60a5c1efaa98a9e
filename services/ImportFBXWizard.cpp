/*
 * Drives the 3D import from the file to the slices in the project. loadFile fills the camera lists
 * and connects the signals; from then on a changed combo, a resize or a show leads to
 * updatePreview, which hands the cameras and the label's size to the loader, has it rebuild its
 * faces and paints them. importPrimitives reads those same built faces, so it depends on an
 * updatePreview before it. makeImport runs when the dialog finishes and ties this together: it
 * reads the cameras again, rebuilds, then adds one group with its slices.
 */
#include "services/ImportFBXWizard.h"

#include "app/AskUser.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/GroupPrimitives.h"
#include "model/Project.h"
#include "services/ModelSceneLoader.h"
#include "sources/SourcesFactory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMultiMap>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWizardPage>

#include <iterator>

namespace {

// The loader's name and path fields: 1023 bytes and the terminator.
constexpr int NameBufferBytes = 1024;
// A scene above this many faces gets the coarsest mesh for every slice.
constexpr int ManyFacesThreshold = 100;

// Faces keyed by mean depth; a face inserted later comes first among faces
// of equal depth (QMultiMap::insert puts it before the equal keys).
QMultiMap<double, SceneFace> facesByDepth(const ModelSceneLoader &loader)
{
    // Keys ascend, so iterating forwards goes from near to far and iterating backwards from far to
    // near; the preview uses the second, the import the first.
    QMultiMap<double, SceneFace> map;
    const int count = loader.faceCount();
    for (int i = 0; i < count; ++i) {
        SceneFace face;
        if (loader.face(i, face) == 0)
            map.insert(face.meanDepth, face);
    }
    return map;
}

QPolygonF outputPolygonOf(const SceneFace &face)
{
    // The corners stay in the projection's -1 to 1 square; the painter's transform in
    // updatePreview turns them into pixels.
    QPolygonF polygon;
    for (int k = 0; k < face.vertexCount && k < 4; ++k)
        polygon << QPointF(face.vertices[k].outX, face.vertices[k].outY);
    return polygon;
}

} // namespace

// --- form

void Ui_FBXWizard::setupUi(QWizard *wizard)
{
    if (wizard->objectName().isEmpty())
        wizard->setObjectName(QStringLiteral("FBXWizard"));
    wizard->resize(496, 384);
    wizard->setWizardStyle(QWizard::ClassicStyle);
    wizard->setOption(QWizard::NoBackButtonOnStartPage, true);

    wizardPage0 = new QWizardPage(wizard);
    wizardPage0->setObjectName(QStringLiteral("wizardPage0"));
    auto *pageLayout0 = new QVBoxLayout(wizardPage0);
    auto *row = new QHBoxLayout();
    row->setContentsMargins(8, 8, 8, 8);
    auto *cameraLabel = new QLabel(wizardPage0);
    cameraLabel->setObjectName(QStringLiteral("cameraLabel"));
    cameraLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(cameraLabel);
    cameraCombo = new QComboBox(wizardPage0);
    cameraCombo->setObjectName(QStringLiteral("cameraCombo"));
    cameraCombo->setMinimumHeight(24);
    cameraCombo->setBaseSize(0, 24);
    cameraCombo->setIconSize(QSize(32, 24));
    cameraCombo->setMouseTracking(true);
    cameraCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(cameraCombo);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *hideLabel = new QLabel(wizardPage0);
    hideLabel->setObjectName(QStringLiteral("hideLabel"));
    hideLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(hideLabel);
    hideFacesCombo = new QComboBox(wizardPage0);
    hideFacesCombo->setObjectName(QStringLiteral("hideFacesCombo"));
    hideFacesCombo->setMinimumHeight(24);
    row->addWidget(hideFacesCombo);
    pageLayout0->addLayout(row);
    previewScroll = new QScrollArea(wizardPage0);
    previewScroll->setObjectName(QStringLiteral("previewScroll"));
    // The label must follow the scroll area's size, because updatePreview takes the pixmap's size
    // from it.
    previewScroll->setWidgetResizable(true);
    pageLayout0->addWidget(previewScroll);
    wizard->addPage(wizardPage0);

    wizardPage1 = new QWizardPage(wizard);
    wizardPage1->setObjectName(QStringLiteral("wizardPage1"));
    wizardPage1->setMinimumHeight(204);
    auto *pageLayout1 = new QVBoxLayout(wizardPage1);
    inputMapGroup = new QGroupBox(wizardPage1);
    inputMapGroup->setObjectName(QStringLiteral("inputMapGroup"));
    inputMapGroup->setCheckable(false);
    auto *groupLayout = new QVBoxLayout(inputMapGroup);
    // The two radio buttons share one parent and so exclude each other: checking the UV map
    // unchecks the camera view, and both toggled signals fire.
    cameraViewRadio = new QRadioButton(inputMapGroup);
    cameraViewRadio->setObjectName(QStringLiteral("cameraViewRadio"));
    cameraViewRadio->setChecked(true);
    groupLayout->addWidget(cameraViewRadio);
    inputCameraCombo = new QComboBox(inputMapGroup);
    inputCameraCombo->setObjectName(QStringLiteral("inputCameraCombo"));
    inputCameraCombo->setMinimumHeight(24);
    inputCameraCombo->setBaseSize(0, 24);
    inputCameraCombo->setIconSize(QSize(32, 24));
    inputCameraCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    groupLayout->addWidget(inputCameraCombo);
    uvMapRadio = new QRadioButton(inputMapGroup);
    uvMapRadio->setObjectName(QStringLiteral("uvMapRadio"));
    groupLayout->addWidget(uvMapRadio);
    useTextureCheck = new QCheckBox(inputMapGroup);
    useTextureCheck->setObjectName(QStringLiteral("useTextureCheck"));
    groupLayout->addWidget(useTextureCheck);
    pageLayout1->addWidget(inputMapGroup);
    pageLayout1->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    wizard->addPage(wizardPage1);

    wizardPage2 = new QWizardPage(wizard);
    wizardPage2->setObjectName(QStringLiteral("wizardPage2"));
    removeSlicesCheck = new QCheckBox(wizardPage2);
    removeSlicesCheck->setObjectName(QStringLiteral("removeSlicesCheck"));
    removeSlicesCheck->setGeometry(10, 40, 341, 17);
    wizard->addPage(wizardPage2);

    retranslateUi(wizard);
    // Made after the initial check states, so both widgets start enabled.
    QObject::connect(cameraViewRadio, &QRadioButton::toggled, inputCameraCombo, &QWidget::setEnabled);
    QObject::connect(uvMapRadio, &QRadioButton::toggled, useTextureCheck, &QWidget::setEnabled);
    QMetaObject::connectSlotsByName(wizard);

    // These two labels are local to this method, out of reach of retranslateUi, so their texts are
    // set here.
    cameraLabel->setText(QCoreApplication::translate("FBXWizard", "Camera:"));
    hideLabel->setText(QCoreApplication::translate("FBXWizard", "Hide faces:"));
}

void Ui_FBXWizard::retranslateUi(QWizard *wizard)
{
    auto tr = [](const char *text) { return QCoreApplication::translate("FBXWizard", text); };
    wizard->setWindowTitle(tr("Import 3d model"));
    for (QWizardPage *page : {wizardPage0, wizardPage1, wizardPage2})
        page->setTitle(tr("Import 3d model wizard"));
    wizardPage0->setSubTitle(tr("Output map settings"));
    wizardPage1->setSubTitle(tr("Input map settings"));
    wizardPage2->setSubTitle(tr("Import settings"));
    inputMapGroup->setTitle(tr("Input map is..."));
    cameraViewRadio->setText(tr("Camera view"));
    uvMapRadio->setText(tr("UV texture map"));
    useTextureCheck->setText(tr("Use texture image as the source"));
    removeSlicesCheck->setText(tr("Remove the existing slices."));
}

// --- wizard

ImportFBXWizard::ImportFBXWizard(QWidget *parent)
    : QWizard(parent)
{
    m_form.setupUi(this);
    m_preview = new QLabel();
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setBackgroundRole(QPalette::Base);
    // With the Ignored policy the pixmap's size does not feed back into the layout; otherwise a
    // large preview would keep the label from shrinking with the window.
    m_preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_form.previewScroll->setWidget(m_preview);
    // The order of these items is their meaning: normalsChanged stores the index, and
    // skippedByHideMode reads 0 as hiding the back, 1 as hiding the front and 2 as hiding nothing.
    m_form.hideFacesCombo->addItem(tr("Hide backside"));
    m_form.hideFacesCombo->addItem(tr("Hide frontside"));
    m_form.hideFacesCombo->addItem(tr("No hide"));
    m_form.hideFacesCombo->setCurrentIndex(0);
    setModal(true);
    setWizardStyle(QWizard::ClassicStyle);
}

ImportFBXWizard::~ImportFBXWizard()
{
    m_loader.reset();
    for (AreaSource *source : qAsConst(m_textureSources))
        source->release();
}

bool ImportFBXWizard::loadFile(const QString &path)
{
    // The new loader is kept even when the load fails, so that loadError can still read its
    // message.
    m_loader = std::make_unique<ModelSceneLoader>();
    if (m_loader->loadFile(path.toLocal8Bit().constData()) != 0)
        return false;
    m_filePath = path;
    fillCameras();
    // Connected only after a successful load, so a wizard whose file could not be read has no
    // import tied to its closing.
    connect(this, &QDialog::finished, this, &ImportFBXWizard::makeImport);
    connect(m_form.cameraCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ImportFBXWizard::cameraChanged);
    connect(m_form.inputCameraCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ImportFBXWizard::cameraChangedIn);
    connect(m_form.hideFacesCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ImportFBXWizard::normalsChanged);
    return true;
}

QString ImportFBXWizard::loadError() const
{
    return m_loader ? m_loader->errorText() : QString();
}

void ImportFBXWizard::fillCameras()
{
    QComboBox *output = m_form.cameraCombo;
    QComboBox *input = m_form.inputCameraCombo;
    // Clearing and refilling move the current index; blocking keeps that from reaching the
    // preview, and the earlier blocking state is put back at the end.
    const bool outputBlocked = output->blockSignals(true);
    const bool inputBlocked = input->blockSignals(true);
    output->clear();
    input->clear();
    // The data of an entry, not its row, is the camera index. This row carries -1 for "same as the
    // output", so camera 0 sits in row 1 of this list but in row 0 of the output list.
    input->addItem(tr("The same as in the Output"), -1);
    const int cameras = m_loader->cameraCount();
    if (cameras > 0) {
        for (int i = 0; i < cameras; ++i) {
            char buffer[NameBufferBytes] = {};
            // A name that does not fit the buffer leaves an entry without text; the entry itself
            // must stay, or that camera could not be chosen.
            if (m_loader->cameraName(i, buffer, NameBufferBytes) < 0)
                buffer[0] = '\0';
            const QString name = QString::fromLocal8Bit(buffer);
            output->addItem(name, i);
            input->addItem(name, i);
        }
        // Set by hand, because the combo's own change to row 0 was blocked.
        m_outputCamera = 0;
    } else {
        // The output list stays empty here, so its current index is -1 and makeImport returns
        // without importing. loadFile still reports success.
        AskUser::Request request;
        request.icon = QMessageBox::Critical;
        request.parent = this;
        request.title = tr("Import error");
        request.text = tr("Not found camera in the scene. Unable to continue.");
        request.buttons = QMessageBox::Close;
        AskUser::ask(request);
        qCDebug(lcMsg) << "Predefined camera is not found.";
    }
    output->blockSignals(outputBlocked);
    input->blockSignals(inputBlocked);
}

void ImportFBXWizard::cameraChanged(int index)
{
    // The input camera is not resolved again here even when it follows the output: the preview
    // draws output corners alone, and makeImport reads both lists afresh.
    m_outputCamera = m_form.cameraCombo->itemData(index).toInt();
    updatePreview();
}

void ImportFBXWizard::cameraChangedIn(int index)
{
    m_inputCamera = m_form.inputCameraCombo->itemData(index).toInt();
    // -1 is the "same as the output" row and becomes the output camera's index, if there is one.
    if (m_inputCamera == -1) {
        if (m_outputCamera < 0)
            return;
        m_inputCamera = m_outputCamera;
    }
    updatePreview();
}

void ImportFBXWizard::normalsChanged(int index)
{
    m_hideMode = index;
    updatePreview();
}

void ImportFBXWizard::resizeEvent(QResizeEvent *event)
{
    QWizard::resizeEvent(event);
    // The pixmap is painted at the label's exact size and shown unscaled, so a new size needs a
    // new painting.
    if (m_loader)
        updatePreview();
}

void ImportFBXWizard::showEvent(QShowEvent *event)
{
    QWizard::showEvent(event);
    if (m_loader)
        updatePreview();
}

bool ImportFBXWizard::skippedByHideMode(const SceneFace &face) const
{
    // The first corner's normal speaks for the whole face. It is given in the output camera's
    // space, where the camera looks along -z, so a positive nz points towards the viewer. An nz of
    // -0.3 is hidden in mode 0 and kept in mode 1; exactly 0 is kept in both.
    const double nz = face.vertexCount > 0 ? face.vertices[0].nz : 0.0;
    if (m_hideMode == 0)
        return nz < 0;
    if (m_hideMode == 1)
        return nz > 0;
    return false;
}

void ImportFBXWizard::updatePreview()
{
    if (!m_loader)
        return;
    const int width = m_preview->width();
    const int height = m_preview->height();
    m_previewSize = QSize(width, height);
    // Cameras and viewport come before buildFaces, which works them into the projected corners;
    // changing either later has no effect on faces already built.
    m_loader->setCameras(m_inputCamera, m_outputCamera);
    m_loader->setViewport(0, 0, width, height);
    m_loader->buildFaces();
    const QMultiMap<double, SceneFace> faces = facesByDepth(*m_loader);
    // A label not laid out yet has no pixels to paint; the faces are built
    // all the same, for the import.
    if (width <= 0 || height <= 0)
        return;

    QPixmap pixmap(width, height);
    pixmap.fill(Qt::black);
    QPainter painter(&pixmap);
    m_painter = &painter;
    QPen pen(QColor(255, 255, 255, 255), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    // A cosmetic pen keeps its width in pixels; without it the scaling below would apply to the
    // outline too.
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(QBrush(QColor(60, 60, 60, 233), Qt::SolidPattern));
    // Maps the -1 to 1 square onto the label with y pointing up. On a label of 400 by 300, (-1, 1)
    // lands on pixel (0, 0) and (0.5, -0.5) on (300, 225).
    painter.translate(width * 0.5, height * 0.5);
    painter.scale(width * 0.5, -height * 0.5);
    painter.setRenderHints(QPainter::Antialiasing);
    // Far to near, so nearer faces cover farther ones.
    for (auto it = faces.constEnd(); it != faces.constBegin();) {
        --it;
        if (skippedByHideMode(it.value()))
            continue;
        painter.drawPolygon(outputPolygonOf(it.value()), Qt::OddEvenFill);
    }
    // The border is drawn in pixels, so the scene's transform must go first. One is taken off each
    // side because the outline of a rectangle reaches one pixel past its width and height.
    painter.resetTransform();
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, width - 1, height - 1);
    painter.end();
    m_painter = nullptr;
    m_preview->setScaledContents(false);
    m_preview->setPixmap(pixmap);
}

QString ImportFBXWizard::textureFilePath(const SceneFace &face) const
{
    char buffer[NameBufferBytes] = {};
    // An empty result means no usable texture: the face has a negative texture index, or the
    // loader cannot give a path that fits the buffer.
    if (!m_loader || m_loader->textureFileName(face.textureIndex, buffer, NameBufferBytes) < 0)
        return QString();
    QString path = QString::fromLocal8Bit(buffer);
    // A relative path is taken from the scene file's folder, not from the working directory: for
    // /work/a/hall.fbx, "../wall.png" becomes /work/wall.png.
    if (QFileInfo(path).isRelative())
        path = QDir::cleanPath(QFileInfo(m_filePath).absolutePath() + QDir::separator() + path);
    return path;
}

QList<Area *> ImportFBXWizard::importPrimitives()
{
    QList<Area *> result;
    if (!m_loader)
        return result;
    const int faceCount = m_loader->faceCount();
    qCDebug(lcMsg) << "Primitives count:" << faceCount;
    const QMultiMap<double, SceneFace> faces = facesByDepth(*m_loader);
    const bool uvInput = m_form.uvMapRadio->isChecked();
    const bool textureSource = m_form.useTextureCheck->isChecked();
    SourcesFactory *factory = m_context ? m_context->sourcesFactory() : nullptr;

    // Near to far: the nearest face becomes the first slice.
    for (auto it = faces.constBegin(); it != faces.constEnd(); ++it) {
        const SceneFace &face = it.value();
        if (skippedByHideMode(face))
            continue;
        const int count = face.vertexCount;
        // The two arrays below hold four points, so a larger count must not get past this test.
        if (count != 3 && count != 4)
            continue;
        auto *slice = new Area(m_context, count);
        QPointF input[4];
        QPointF output[4];
        // A face without UV coordinates falls back to the input camera even when the UV map is
        // chosen.
        const bool fromUV = face.hasUV == 1 && uvInput;
        for (int k = 0; k < count; ++k) {
            const SceneVertex &v = face.vertices[k];
            // Projected corners go from -1..1 to 0..1: 0.2 becomes 0.6, and a corner out of view
            // at 1.4 becomes 1.2 and stays outside. UV values are taken as they are.
            input[k] = fromUV ? QPointF(v.u, v.v) : QPointF(v.inX * 0.5 + 0.5, v.inY * 0.5 + 0.5);
            output[k] = QPointF(v.outX * 0.5 + 0.5, v.outY * 0.5 + 0.5);
        }
        // Written straight into the polygons: the corner editors' rules (the
        // synchronised input and output edit, the rectangle input) must not
        // bend the scene's corners. Nothing is clamped.
        slice->setInputPoints(input, count);
        slice->setOutputPoints(output, count);
        slice->rebuildCornerParameters();

        if (fromUV && textureSource && face.textureIndex >= 0 && factory) {
            const QString path = textureFilePath(face);
            // Faces with the same texture path share one source. A path that failed to load is not
            // remembered, so the next face using it tries again.
            AreaSource *source = m_textureSources.value(path, nullptr);
            if (!source && !path.isEmpty()) {
                source = factory->createAndLoadSource(3, path, QString(), {});
                if (source) {
                    m_textureSources.insert(path, source);
                    source->addRef();
                    source->clearGhost();
                }
            }
            if (source)
                slice->setSource(source);
        }
        // This counts the faces of the whole scene, hidden ones included: with 150 faces of which
        // 80 are hidden, the 70 slices still get the coarse mesh. Exactly 100 faces do not.
        if (faceCount > ManyFacesThreshold) {
            slice->setQualityLevel(0);
            slice->setQuality(true);
        }
        result.append(slice);
    }
    return result;
}

void ImportFBXWizard::makeImport(int result)
{
    if (result != QDialog::Accepted || m_form.cameraCombo->currentIndex() < 0)
        return;
    // Read from the lists again, because a row that was never changed by the user sent no signal.
    m_outputCamera = m_form.cameraCombo->currentData().toInt();
    m_inputCamera = m_form.inputCameraCombo->currentData().toInt();
    if (m_inputCamera == -1 && m_outputCamera >= 0)
        m_inputCamera = m_outputCamera;
    if (!m_loader || m_loader->faceCount() <= 0 || !m_context || !m_context->project())
        return;

    // importPrimitives takes the loader's built faces, and the ones from the last preview may come
    // from another input camera. This rebuilds them with the cameras just resolved.
    updatePreview();
    Project *project = m_context->project();
    // The import is one undo step, whatever the machine's pace: the edit
    // before it keeps a step of its own, and the clear, the group and its
    // slices take one state, at the end. A state of the cleared project or
    // of the group still empty would be one more step back for the user.
    project->markHistoryBoundary();
    // The earlier state is remembered so that a suspension already in force outlives the import.
    const bool wasSuspended = project->historySuspended();
    project->setHistorySuspended(true);
    // The clearing comes before the slices and the group are made, so it cannot touch them.
    if (m_form.removeSlicesCheck->isChecked())
        project->clear();
    const QList<Area *> slices = importPrimitives();

    auto *group = new GroupPrimitives(m_context);
    group->setName(QFileInfo(m_filePath).baseName());
    group->setCollapsed(true);
    project->addPrimitive(group);
    project->setOption(Project::AllowOutside, true);

    QList<MapPrimitive *> items;
    items.reserve(slices.size());
    for (Area *slice : slices) {
        // The link is written on both sides: the group lists the slice's id and the slice names
        // the group as its parent. Starting from an empty list, the orders run 100, 200, 300, with
        // the nearest face lowest.
        QList<int> ids = group->linkedIds();
        ids.append(slice->id());
        group->setLinkedIds(ids);
        slice->setParentId(group->id());
        slice->setOrder(ids.size() * 100);
        items.append(slice);
    }
    // When the hide mode leaves no slice, the group is still added, alone, and the import still
    // takes its undo state.
    if (!items.isEmpty())
        project->addPrimitives(items);
    project->setHistorySuspended(wasSuspended);
    project->captureHistoryState();
}
