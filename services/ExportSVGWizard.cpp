/*
 * Modal wizard that draws slice outlines and mask shapes in black and saves them as SVG or PNG.
 * run creates the wizard and its form, then exportFile shows it and, once it is accepted, passes a
 * painter to render for the chosen format. render picks the slices (all, the current one, or those
 * selected by their points), and toOutput maps their coordinates to pixels. exportFile sets
 * m_context first, since render and toOutput read the project through it. Files go through
 * QSaveFile, so an existing target is replaced only by a successful commit.
 */
#include "services/ExportSVGWizard.h"

#include "app/AskUser.h"
#include "app/FileDialogs.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "editor/Canvas.h"
#include "model/Area.h"
#include "model/PolygonRecord.h"
#include "model/Project.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpacerItem>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QWizardPage>

#include <utility>

namespace {

// Element kind bits: every primitive carries the first, slices the second.
constexpr quint32 PrimitiveFlag = 1;
constexpr quint32 SliceFlag = 2;

// Gives null for a null element, for one without the slice bit and for one that is not an Area.
// Callers test for that and skip the element.
Area *sliceOf(MapPrimitive *element)
{
    if (!element || !element->hasFlags(SliceFlag))
        return nullptr;
    return qobject_cast<Area *>(element);
}

// The save dialog both formats use; empty when cancelled.
QString askSaveFile(const QString &title, const QString &filter, const QString &suffix)
{
    QFileDialog dialog(nullptr, QString(), QString(), QString());
    QFileIconProvider iconProvider;
    dialog.setIconProvider(&iconProvider);
    dialog.setWindowTitle(title);
    dialog.setNameFilter(filter);
    // Added only to a name typed without a suffix: "plan" becomes "plan.svg" in the SVG export.
    dialog.setDefaultSuffix(suffix);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (execFileDialog(dialog) != QDialog::Accepted)
        return QString();
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

} // namespace

// --- form

void Ui_WizardExportSVG::setupUi(QWizard *wizard)
{
    if (wizard->objectName().isEmpty())
        wizard->setObjectName(QStringLiteral("WizardExportSVG"));
    wizard->resize(462, 396);
    wizard->setMinimumSize(462, 396);
    wizard->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    wizard->setSizeGripEnabled(false);
    wizard->setWizardStyle(QWizard::ClassicStyle);

    wizardPage = new QWizardPage(wizard);
    wizardPage->setObjectName(QStringLiteral("wizardPage"));
    auto *layout = new QVBoxLayout(wizardPage);

    // Radio buttons exclude each other among children of one parent, so the two group boxes keep
    // scope and format as separate choices. One button in each starts checked, which lets render
    // and exportFile treat the last option as the remaining case.
    exportGroup = new QGroupBox(wizardPage);
    exportGroup->setObjectName(QStringLiteral("exportGroup"));
    QPalette palette = exportGroup->palette();
    const QColor white(255, 255, 255);
    const QColor lilac(170, 170, 255);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, white);
        palette.setColor(group, QPalette::Window, lilac);
    }
    palette.setColor(QPalette::Disabled, QPalette::Base, lilac);
    palette.setColor(QPalette::Disabled, QPalette::Window, lilac);
    exportGroup->setPalette(palette);
    auto *exportRow = new QHBoxLayout(exportGroup);
    allRadio = new QRadioButton(exportGroup);
    allRadio->setObjectName(QStringLiteral("allRadio"));
    allRadio->setChecked(true);
    exportRow->addWidget(allRadio);
    currentRadio = new QRadioButton(exportGroup);
    currentRadio->setObjectName(QStringLiteral("currentRadio"));
    exportRow->addWidget(currentRadio);
    selectedRadio = new QRadioButton(exportGroup);
    selectedRadio->setObjectName(QStringLiteral("selectedRadio"));
    exportRow->addWidget(selectedRadio);
    layout->addWidget(exportGroup);

    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    contourCheck = new QCheckBox(wizardPage);
    contourCheck->setObjectName(QStringLiteral("contourCheck"));
    contourCheck->setChecked(true);
    layout->addWidget(contourCheck);
    masksCheck = new QCheckBox(wizardPage);
    masksCheck->setObjectName(QStringLiteral("masksCheck"));
    masksCheck->setChecked(true);
    layout->addWidget(masksCheck);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    formatGroup = new QGroupBox(wizardPage);
    formatGroup->setObjectName(QStringLiteral("formatGroup"));
    auto *grid = new QGridLayout(formatGroup);
    svgRadio = new QRadioButton(formatGroup);
    svgRadio->setObjectName(QStringLiteral("svgRadio"));
    svgRadio->setChecked(true);
    grid->addWidget(svgRadio, 0, 0);
    pngRadio = new QRadioButton(formatGroup);
    pngRadio->setObjectName(QStringLiteral("pngRadio"));
    grid->addWidget(pngRadio, 1, 0);
    layout->addWidget(formatGroup);
    wizard->addPage(wizardPage);

    // Has to follow the creation of the widgets, since it writes into them. connectSlotsByName
    // matches slots by object name, so the names must be set by then too.
    retranslateUi(wizard);
    QMetaObject::connectSlotsByName(wizard);
}

void Ui_WizardExportSVG::retranslateUi(QWizard *wizard)
{
    auto tr = [](const char *text) { return QCoreApplication::translate("WizardExportSVG", text); };
    wizard->setWindowTitle(tr("Export..."));
    wizardPage->setTitle(tr("Export wizard"));
    wizardPage->setSubTitle(tr("Settings"));
    exportGroup->setTitle(tr("For export"));
    allRadio->setText(tr("All"));
    currentRadio->setText(tr("Current"));
    selectedRadio->setText(tr("Selected"));
    contourCheck->setText(tr("Render slices contour"));
    masksCheck->setText(tr("Render shapes of masks"));
    formatGroup->setTitle(tr("Format"));
    svgRadio->setText(tr("SVG - Scalable Vector Graphics"));
    pngRadio->setText(tr("PNG"));
}

// --- wizard

ExportSVGWizard::ExportSVGWizard(QWidget *parent)
    : QWizard(parent)
{
}

ExportSVGWizard::~ExportSVGWizard()
{
    // Frees only the form object. The widgets it points to are children of the wizard and go with
    // the base class destructor, which runs after this one.
    delete m_form;
}

void ExportSVGWizard::run(WorkContext *context, QWidget *parent)
{
    auto *wizard = new ExportSVGWizard(parent);
    wizard->m_form = new Ui_WizardExportSVG;
    wizard->setModal(true);
    wizard->setWizardStyle(QWizard::ClassicStyle);
    wizard->m_form->setupUi(wizard);
    // Returns only when the dialog is closed and the file is dealt with, so the wizard can be
    // deleted right after. The form must be set up by now, because its buttons are read in there.
    wizard->exportFile(context);
    delete wizard;
}

QPolygonF ExportSVGWizard::toOutput(const QPolygonF &polygon) const
{
    const QSize size = m_context && m_context->project() ? m_context->project()->targetSize() : QSize();
    // The range 0 to 1 spans the picture, with y pointing up in the model and down in the output.
    // Taking off 1 puts the far edge on the last pixel: at 1920 x 1080, (1, 0) becomes (1919,
    // 1079) and (0.5, 1) becomes (959.5, 0). Nothing is clipped here.
    const double w = size.width() - 1;
    const double h = size.height() - 1;
    QPolygonF mapped;
    mapped.reserve(polygon.size());
    for (const QPointF &p : polygon)
        mapped << QPointF(w * p.x(), h * (1.0 - p.y()));
    return mapped;
}

bool ExportSVGWizard::reportWriteFailure(const QString &path, const QString &reason)
{
    qCWarning(lcMsg).noquote() << "Export: cannot write" << path << "-" << reason;
    // The box belongs to the wizard's parent, because the wizard itself is already closed when
    // files are written.
    AskUser::warning(parentWidget(), tr("Export..."),
                     tr("The file \"%1\" could not be written: %2").arg(path, reason));
    return false;
}

void ExportSVGWizard::exportFile(WorkContext *context)
{
    m_context = context;
    if (exec() != QDialog::Accepted) {
        qCDebug(lcMsg) << "Export canceled.";
        return;
    }
    // render uses the project without testing it again, so this check has to stay ahead of both
    // formats.
    Project *project = m_context ? m_context->project() : nullptr;
    if (!project)
        return;
    const QSize size = project->targetSize();

    if (m_form->svgRadio->isChecked()) {
        const QString path = askSaveFile(tr("Save SVG file"), QStringLiteral("SVG files(*.svg *xml);"),
                                         QStringLiteral("svg"));
        if (path.isEmpty())
            return;
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            reportWriteFailure(path, file.errorString());
            return;
        }
        QSvgGenerator generator;
        generator.setOutputDevice(&file);
        generator.setSize(size);
        // View box and size agree, so one drawing unit is one pixel and the values from toOutput
        // serve both formats.
        generator.setViewBox(QRect(0, 0, size.width(), size.height()));
        generator.setTitle(tr("SVG export from KORBO 2"));
        generator.setDescription(tr("An SVG created by the Saffrell KORBO 2"));
        QPainter painter;
        if (!painter.begin(&generator)) {
            file.cancelWriting();
            reportWriteFailure(path, tr("the drawing could not be started"));
            return;
        }
        render(&painter);
        // The generator writes its document to the file when the painter ends, so this must come
        // before commit.
        painter.end();
        if (!file.commit())
            reportWriteFailure(path, file.errorString());
        return;
    }

    // The PNG is drawn before a name is asked for, while the SVG needs its open file to draw into.
    // Cancelling the file dialog here just drops the pixmap.
    QPixmap pixmap(size);
    // A new QPixmap has undefined content; after this, whatever is not drawn on stays transparent
    // in the PNG.
    pixmap.fill(QColor(0, 0, 0, 0));
    {
        QPainter painter(&pixmap);
        painter.setRenderHints(QPainter::Antialiasing);
        render(&painter);
        painter.end();
    }
    const QString path = askSaveFile(tr("Save PNG file"), QStringLiteral("PNG files ( *.png )"),
                                     QStringLiteral("png"));
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        reportWriteFailure(path, file.errorString());
        return;
    }
    if (!pixmap.save(&file, "PNG")) {
        // Some bytes may already be in the temporary file; cancelling keeps them from replacing
        // the target.
        file.cancelWriting();
        reportWriteFailure(path, tr("the image could not be encoded"));
        return;
    }
    if (!file.commit())
        reportWriteFailure(path, file.errorString());
}

void ExportSVGWizard::render(QPainter *painter)
{
    QPen pen(Qt::black, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    // With width 0 the line stays one pixel wide under any transform. The pen is set once for all
    // shapes, while the brush is set again before outlines and masks.
    pen.setCosmetic(true);
    painter->setPen(pen);
    const bool contour = m_form->contourCheck->isChecked();
    const bool masks = m_form->masksCheck->isChecked();
    Project *project = m_context->project();

    if (m_form->allRadio->isChecked()) {
        for (Area *slice : project->areas(false))
            renderSlice(painter, slice, contour, masks);
        return;
    }
    if (m_form->currentRadio->isChecked()) {
        MapPrimitive *current = project->currentPrimitive();
        if (current && current->hasFlags(PrimitiveFlag))
            renderSlice(painter, current, contour, masks);
        return;
    }

    auto *canvas = qobject_cast<Canvas *>(m_context->canvas());
    if (!canvas)
        return;
    QMap<MapPrimitive *, int> cornerCounts;
    QMap<std::pair<MapPrimitive *, int>, int> maskCounts;
    // Points are counted per shape: a negative group marks a corner of the outline, any other
    // value is the index of a mask.
    for (const CanvasPointRef &ref : canvas->selectedPoints()) {
        if (!ref.primitive)
            continue;
        if (ref.group < 0)
            ++cornerCounts[ref.primitive];
        else
            ++maskCounts[std::make_pair(ref.primitive, ref.group)];
    }
    if (contour) {
        for (auto it = cornerCounts.constBegin(); it != cornerCounts.constEnd(); ++it) {
            Area *slice = sliceOf(it.key());
            // An outline counts as selected only with all four corners; three selected corners
            // draw nothing.
            if (!slice || it.value() != 4)
                continue;
            painter->setBrush(Qt::NoBrush);
            painter->drawPolygon(toOutput(slice->editorPolygon(false)), Qt::OddEvenFill);
        }
    }
    if (masks) {
        for (auto it = maskCounts.constBegin(); it != maskCounts.constEnd(); ++it) {
            Area *slice = sliceOf(it.key().first);
            if (!slice)
                continue;
            const QList<PolygonRecord> &polygons = slice->outputMaskPolygons();
            const int maskIndex = it.key().second;
            // The index comes from the canvas selection, so it is checked against the list before
            // use. The mask must also be selected completely: 5 of 5 points pass, 4 of 5 do not.
            if (maskIndex < polygons.size() && it.value() == polygons.at(maskIndex).polygon.size())
                renderSlice(painter, slice, false, true);
        }
    }
}

void ExportSVGWizard::renderSlice(QPainter *painter, MapPrimitive *element, bool contour, bool masks)
{
    // The current primitive may be of another kind than a slice; it is then skipped and nothing is
    // drawn for it.
    Area *slice = sliceOf(element);
    if (!slice)
        return;
    const QPolygonF outline = toOutput(slice->editorPolygon(false));
    if (contour) {
        painter->setBrush(Qt::NoBrush);
        painter->drawPolygon(outline, Qt::OddEvenFill);
    }
    if (masks) {
        painter->setBrush(QBrush(Qt::black, Qt::SolidPattern));
        for (const PolygonRecord &record : slice->outputMaskPolygons()) {
            const QPolygonF mask = toOutput(record.polygon);
            // An inverted mask blackens the slice around it: a 40 x 40 mask inside a 100 x 100
            // outline fills 10000 - 1600 = 8400 square pixels, a plain one its own 1600. Both
            // polygons must be in output coordinates before they are subtracted.
            if (record.inverted)
                painter->drawPolygon(outline.subtracted(mask), Qt::OddEvenFill);
            else
                painter->drawPolygon(mask, Qt::OddEvenFill);
        }
    }
}
