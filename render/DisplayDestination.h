#pragma once

#include "render/AreaDestination.h"

#include <QByteArray>
#include <QRect>

#include <optional>

class ScreenWindow2;

// The output window as a destination: shows, hides and places the one
// ScreenWindow2 that the render loop owns, and keeps its geometry and
// full-screen state with the project ("DISP"). The loop renders the window
// itself, so renderFrame() adds nothing.
class DisplayDestination : public AreaDestination
{
    Q_OBJECT
public:
    struct State
    {
        QRect geometry;
        bool fullScreen = false;
    };

    static constexpr const char *propertyKey = "DISP";

    // window: the output window; null = the process-wide loop's window.
    explicit DisplayDestination(WorkContext *context, ScreenWindow2 *window = nullptr,
                                QObject *parent = nullptr);
    ~DisplayDestination() override;

    // The "DISP" record: the geometry as four int32 (left, top, right,
    // bottom) and the full-screen flag as one byte, big-endian.
    static QByteArray encodeState(const State &state);
    // Empty when the bytes are not a whole record.
    static std::optional<State> decodeState(const QByteArray &bytes);

    bool isActive() override;
    void raiseOutput() override;
    void showOnScreen(int screenIndex) override;
    void activate() override;
    void deactivate() override;
    void initializeGL(QOpenGLContext *shareContext) override;
    QSize outputSize() override;
    void saveState() override;
    void loadState() override;
    void renderFrame() override;
    QOpenGLFramebufferObject *outputFramebuffer() override;

public slots:
    void screenClosed();

private:
    ScreenWindow2 *window() const;

    ScreenWindow2 *const m_fixedWindow;
    // GUI thread.
    bool m_active = false;
    bool m_savedFullScreen = false;
    QRect m_savedGeometry;
};
