#pragma once

#include "plugin/PluginBaseRender.h"

#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>

class RenderData;
struct ReceivedArea;

// One plug-in instance's renderer: draws the active scene of its project's
// RenderData into the host's framebuffer, each slice addressed to this
// instance with its output-side and input-side mask passes and the host's
// input texture as its one input; or passes the input through ("Show input").
// While the editor runs it also draws the editor's guides.
//
// Host thread, host context current, for everything but destruction; the
// mask framebuffers belong to the host's context.
class FFGLRender : public PluginBaseRender
{
    Q_OBJECT
public:
    // What the renderer reads of its instance each frame.
    struct Instance
    {
        RenderData *renderData = nullptr;
        qint32 agentId = 0;
        bool editorAlive = false;   // the project's editor process runs
        bool showInput = false;     // "Show input"
        bool blackBackground = false; // "Black BG"
    };

    explicit FFGLRender(QObject *parent = nullptr);
    ~FFGLRender() override;

    // Whose settings hold "MSAA" (the editor application's name).
    void setSettingsApplication(const QString &name) { m_settingsApplication = name; }

    // The host input texture's hardware size; re-reads "MSAA" when it changes.
    void setOutputSize(const QSize &size);
    void setViewport(const QRect &viewport);
    // usedFraction: Width / HardwareWidth, Height / HardwareHeight of the input.
    void render(const Instance &instance, GLuint inputTexture, GLuint hostFramebuffer, const QSizeF &usedFraction);

    float factor() const { return m_factor; }
    QSize inputSize() const { return m_inputSize; }
    QRect viewport() const { return m_viewport; }
    GLuint outputMaskTexture() const { return m_outputTexture; }
    GLuint inputMaskTexture() const { return m_inputTexture; }

private:
    void initInputBuffer();
    void initOutputBuffers();
    void makeMaskBuffer(GLuint *framebuffer, GLuint *texture, int width, int height, const char *what);
    void deleteMaskBuffer(GLuint *framebuffer, GLuint *texture);
    // The mask records of one side, multiplied into the bound mask buffer.
    void drawMaskRecords(const ReceivedArea &area, bool inputSide);
    void showInput(GLuint texture, const QSizeF &usedFraction);
    void drawGuides(const RenderData &data, int currentIndex, bool inputView);

    GLuint m_outputFramebuffer = 0;
    GLuint m_outputTexture = 0;
    GLuint m_inputFramebuffer = 0;
    GLuint m_inputTexture = 0;
    QRect m_viewport;
    QSize m_inputSize;
    float m_factor = 2.0f;
    QString m_settingsApplication = QStringLiteral("Korbo2Vuze");
};
