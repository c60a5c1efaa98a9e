#pragma once

#include <QMap>
#include <QSize>
#include <QString>
#include <QWizard>

#include <memory>

class Area;
class AreaSource;
class ModelSceneLoader;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPainter;
class QRadioButton;
class QScrollArea;
class QWizardPage;
class WorkContext;
struct SceneFace;

// The widgets of the 3D import wizard, built in code.
struct Ui_FBXWizard
{
    QWizardPage *wizardPage0 = nullptr;
    QComboBox *cameraCombo = nullptr;
    QComboBox *hideFacesCombo = nullptr;
    QScrollArea *previewScroll = nullptr;
    QWizardPage *wizardPage1 = nullptr;
    QGroupBox *inputMapGroup = nullptr;
    QRadioButton *cameraViewRadio = nullptr;
    QComboBox *inputCameraCombo = nullptr;
    QRadioButton *uvMapRadio = nullptr;
    QCheckBox *useTextureCheck = nullptr;
    QWizardPage *wizardPage2 = nullptr;
    QCheckBox *removeSlicesCheck = nullptr;

    void setupUi(QWizard *wizard);
    void retranslateUi(QWizard *wizard);
};

// "Project > 3D Import...": turns the faces of a 3D scene into slices of one
// new group. The output corners are the faces as the chosen output camera
// projects them; the input corners come from a second camera or from the
// mesh's UV coordinates (optionally with the scene's texture as the slices'
// source). A live preview shows the faces through the output camera.
//
// GUI thread only (a modal dialog). The caller sets the work context right
// after construction, then runs the wizard only when loadFile succeeds.
class ImportFBXWizard : public QWizard
{
    Q_OBJECT

public:
    explicit ImportFBXWizard(QWidget *parent = nullptr);
    ~ImportFBXWizard() override;

    void setContext(WorkContext *context) { m_context = context; }
    bool loadFile(const QString &path);
    // Why the last loadFile failed, for the operator's message.
    QString loadError() const;

    Ui_FBXWizard &form() { return m_form; }
    QLabel *preview() const { return m_preview; }
    int outputCameraIndex() const { return m_outputCamera; }
    int inputCameraIndex() const { return m_inputCamera; }
    int hideMode() const { return m_hideMode; }

    // The slices of the remaining faces, nearest first, not yet in the project.
    QList<Area *> importPrimitives();
    QString textureFilePath(const SceneFace &face) const;

public slots:
    void makeImport(int result);
    void cameraChanged(int index);
    void cameraChangedIn(int index);
    void normalsChanged(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fillCameras();
    void updatePreview();
    bool skippedByHideMode(const SceneFace &face) const;

    std::unique_ptr<ModelSceneLoader> m_loader;
    QPainter *m_painter = nullptr;
    QLabel *m_preview = nullptr;
    QString m_filePath;
    WorkContext *m_context = nullptr;
    QSize m_previewSize;
    int m_outputCamera = -1;
    int m_inputCamera = -1;
    int m_hideMode = 0;
    // One still-image source per texture path; the map holds one reference
    // on each, given back in the destructor.
    QMap<QString, AreaSource *> m_textureSources;
    Ui_FBXWizard m_form;
};
