#pragma once

#include "editor/tools/BaseTool.h"

#include <QPointer>

#include <memory>

class ImageMaskAgent;

// The Bitmap tool of mask mode: adds image masks to slices and groups from
// picture files, deletes them, places them on the shown map with the agent's
// frames and handles, resets the current one (switching between keeping the
// picture's aspect and stretching it) and fits it to a rectangular slice on
// the input map. The tool parameter view shows the current mask's Parameters.
class ImageMaskTool : public BaseTool
{
    Q_OBJECT
public:
    static constexpr int SettingsButtonSize = 46;

    ImageMaskTool();
    ~ImageMaskTool() override;

    void setController(ToolsController *controller) override;
    IToolAgent *agent() override;
    int modeMask() override;
    bool isUsableFor(MapPrimitive *primitive) override;
    void activate() override;
    void deactivate() override;
    QList<QWidget *> settingsWidgets() override;
    // The base list followed by the current mask's own list.
    QList<Parameter *> parameters() override;

    ImageMaskAgent *imageMaskAgent() const { return m_agent.get(); }

    QPointer<ButtonWidget> addButton;
    QPointer<ButtonWidget> deleteButton;
    QPointer<ButtonWidget> resetButton;
    QPointer<ButtonWidget> fitButton;

    static const char *const ImageFileFilter;

public slots:
    void agentReset();
    void agentBuildHandles();
    void addImageMask(bool on);
    void delImageMask(bool on);
    void switchImageMask(bool on);
    void switchImageMask2(bool on);

private:
    std::unique_ptr<ImageMaskAgent> m_agent;
};
