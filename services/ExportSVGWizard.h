#pragma once

#include <QPolygonF>
#include <QWizard>

class MapPrimitive;
class QCheckBox;
class QGroupBox;
class QPainter;
class QRadioButton;
class QWizardPage;
class WorkContext;

// The widgets of the export wizard, built in code.
struct Ui_WizardExportSVG
{
    QWizardPage *wizardPage = nullptr;
    QGroupBox *exportGroup = nullptr;
    QRadioButton *allRadio = nullptr;
    QRadioButton *currentRadio = nullptr;
    QRadioButton *selectedRadio = nullptr;
    QCheckBox *contourCheck = nullptr;
    QCheckBox *masksCheck = nullptr;
    QGroupBox *formatGroup = nullptr;
    QRadioButton *svgRadio = nullptr;
    QRadioButton *pngRadio = nullptr;

    void setupUi(QWizard *wizard);
    void retranslateUi(QWizard *wizard);
};

// "Project > Export...": writes the output outlines of slices and the shapes
// of their masks into an SVG file or a transparent PNG of the output's size,
// as a template for content made outside the program.
//
// GUI thread only (modal dialogs).
class ExportSVGWizard : public QWizard
{
    Q_OBJECT

public:
    explicit ExportSVGWizard(QWidget *parent = nullptr);
    ~ExportSVGWizard() override;

    // Builds the wizard over parent, runs it and writes the chosen file.
    static void run(WorkContext *context, QWidget *parent);

    void exportFile(WorkContext *context);
    void render(QPainter *painter);
    void renderSlice(QPainter *painter, MapPrimitive *element, bool contour, bool masks);
    QPolygonF toOutput(const QPolygonF &polygon) const;

    Ui_WizardExportSVG *form() const { return m_form; }

private:
    // Reports a file that could not be written; false then.
    bool reportWriteFailure(const QString &path, const QString &reason);

    WorkContext *m_context = nullptr;
    Ui_WizardExportSVG *m_form = nullptr;
};
