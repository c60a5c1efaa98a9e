/*
 * Ties one host effect instance to its record in the core and turns the host's calls into work on
 * that record and its renderer. The constructor registers the instance under a random name, and a
 * rename swaps the record for one under the new name. While the record is not yet glReady, a frame
 * only sets up the context. Later frames publish the description at intervals and draw through the
 * record's renderer. m_record belongs to the core and is null after a failed registration, so the
 * drawing path and the switches test it first.
 */
#include "plugin/FFGLKorbo.h"

#include "plugin/EditorInstance.h"
#include "plugin/FFGLRender.h"
#include "plugin/InstanceRecord.h"
#include "plugin/KorboCore.h"

#include <QDebug>
#include <QUuid>

#include <GL/gl.h>

#include <cstring>

namespace {

// At most maxBytes of the host's NUL-terminated text (a null pointer is
// empty), never ending inside a UTF-8 sequence.
QByteArray boundedText(const char *text, int maxBytes)
{
    if (!text)
        return QByteArray();
    // Reading one byte past the limit is enough to tell a text that just fits from a longer one,
    // without scanning the host's whole string.
    const int length = int(::strnlen(text, size_t(maxBytes) + 1));
    if (length <= maxBytes)
        return QByteArray(text, length);
    int cut = maxBytes;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to that character's
    // lead byte and drops it whole. With maxBytes 4 and "abc" followed by the two bytes C3 A9,
    // text[4] is A9, the cut moves to 3 and "abc" remains.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return QByteArray(text, cut);
}

// Into a fixed field with its terminating NUL; the rest of the field is zero.
void storeText(char *field, int fieldSize, const QByteArray &text)
{
    const int length = qMin(text.size(), fieldSize - 1);
    std::memset(field, 0, size_t(fieldSize));
    std::memcpy(field, text.constData(), size_t(length));
}

FfglPluginDescriptor makeDescriptor()
{
    FfglPluginDescriptor d;
    std::memset(&d.info, 0, sizeof d.info);
    d.info.apiMajorVersion = 1;
    d.info.apiMinorVersion = 0;
    // Both copies leave out the literal's NUL: 4 bytes of id and 15 of name. What follows the name
    // in its field is zero from the memset above.
    std::memcpy(d.info.uniqueId, "SKB2", 4);
    std::memcpy(d.info.name, "Saffrell KORBO2", 15);
    d.info.pluginType = Ffgl::Effect;
    d.extendedInfo.pluginMajorVersion = 1;
    d.extendedInfo.pluginMinorVersion = 0;
    d.extendedInfo.description = "Saffrell KORBO PRO/VUZE 2.3.0";
    d.extendedInfo.about = "KORBO 2 projection mapping by SAFFRELL";
    d.extendedInfo.extendedDataSize = 0;
    d.extendedInfo.extendedDataBlock = nullptr;
    d.factory = []() -> std::unique_ptr<FfglPlugin> {
        auto instance = std::make_unique<FFGLKorbo>();
        // An instance that could not register is destroyed here and the caller gets null; its
        // destructor then runs with a null record.
        if (!instance->record())
            return nullptr;
        return instance;
    };
    return d;
}

} // namespace

const FfglPluginDescriptor &FFGLKorbo::descriptor()
{
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid for the host.
    static const FfglPluginDescriptor d = makeDescriptor();
    return d;
}

FFGLKorbo::FFGLKorbo()
{
    setMinimumInputs(1);
    setMaximumInputs(1);
    std::memset(&m_description, 0, sizeof m_description);
    // The right and bottom edges are inclusive, so -1 against a left and top of 0 describes an
    // empty viewport.
    m_description.viewportRight = -1;
    m_description.viewportBottom = -1;

    m_instanceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    qDebug().noquote() << "Korbo constructor for " + m_instanceId;
    KorboCore *core = KorboCore::startCoreThread();
    // This comes before the parameters are added because the record supplies the default position
    // name. On failure that name stays empty.
    m_record = core->registerInstance(m_instanceId, this);
    if (m_record)
        storeText(m_description.positionName, int(sizeof m_description.positionName),
                  m_record->positionName.toLocal8Bit());
    fillProjectNameText();
    m_frameCounter = 0;

    // These calls carry no index, so their order has to match the Parameter enum, by which the
    // getters and setters pick a parameter.
    addParameter("Open editor", Ffgl::TypeEvent, 0.0f);
    addTextParameter("Project name", m_instanceId.toUtf8());
    addTextParameter("Position name", QByteArray(m_description.positionName));
    addParameter("Show input", Ffgl::TypeBoolean, 0.0f);
    addParameter("Black BG", Ffgl::TypeBoolean, 0.0f);
    m_autoStartPending = true;
}

FFGLKorbo::~FFGLKorbo()
{
    qDebug().noquote() << "Korbo destructor for " + m_instanceId;
    // The core is tested for null here because an instance may be destroyed after the core has
    // gone.
    if (KorboCore *core = KorboCore::instance())
        core->unregisterInstance(m_record);
    m_record = nullptr;
}

// The host's own viewport is not taken: a fixed 640 x 480 stands until the
// first frame reads the real one.
std::uint32_t FFGLKorbo::InitGL(const Ffgl::Viewport *)
{
    m_description.viewportX = 0;
    m_description.viewportY = 0;
    m_description.viewportRight = 639;
    m_description.viewportBottom = 479;
    return Ffgl::success;
}

std::uint32_t FFGLKorbo::DeInitGL()
{
    // Nothing is released here; the record stays registered until the destructor runs.
    return Ffgl::success;
}

const char *FFGLKorbo::GetParameterDisplay(std::uint32_t)
{
    return nullptr;
}

void FFGLKorbo::fillProjectNameText()
{
    // UTF-8, the encoding the host set it in: the host reads back what it set.
    storeText(m_projectNameText, projectNameTextSize, m_instanceId.toUtf8());
}

std::uint32_t FFGLKorbo::SetBoolParameter(std::uint32_t index, bool value)
{
    switch (index) {
    case OpenEditor:
        // Only the press acts; a false value is ignored. The second argument is false for this
        // press by the user and true for the automatic starts in rename and ProcessOpenGL.
        if (value) {
            qDebug() << "Edit mode toggle";
            KorboCore::instance()->requestEditorStart(m_record, false);
        }
        break;
    case ShowInput:
        if (m_record)
            m_record->showInput.store(value);
        break;
    case BlackBG:
        if (m_record)
            m_record->blackBackground.store(value);
        break;
    default:
        break;
    }
    return Ffgl::success;
}

bool FFGLKorbo::GetBoolParameter(std::uint32_t index)
{
    if (!m_record)
        return false;
    if (index == ShowInput)
        return m_record->showInput.load();
    if (index == BlackBG)
        return m_record->blackBackground.load();
    return false;
}

std::uint32_t FFGLKorbo::SetTextParameter(std::uint32_t index, const char *text)
{
    if (index == ProjectName) {
        // The limit leaves room for the NUL in m_projectNameText. An overlong name is cut before
        // rename compares it, so sending the same one again changes nothing.
        rename(boundedText(text, projectNameTextSize - 1));
    } else if (index == PositionName) {
        const QByteArray name = boundedText(text, int(sizeof m_description.positionName) - 1);
        // boundedText has already made a copy, so storeText may clear the field even if the host
        // passed back the pointer it got from GetTextParameter. The new name goes out with the
        // next pushDescription.
        if (name != QByteArray(m_description.positionName))
            storeText(m_description.positionName, int(sizeof m_description.positionName), name);
    }
    return Ffgl::success;
}

void FFGLKorbo::rename(const QByteArray &newName)
{
    if (newName == m_instanceId.toUtf8())
        return;
    // Every segment and the editor's key are made from the name: an empty
    // one would address no project.
    if (newName.isEmpty()) {
        qDebug() << "An empty project name is ignored; the instance keeps" << m_instanceId;
        return;
    }
    KorboCore *core = KorboCore::instance();
    const QString oldName = m_instanceId;
    core->unregisterInstance(m_record);
    // Cleared at once, so the old record is not used again after it has been given up.
    m_record = nullptr;
    m_instanceId = QString::fromUtf8(newName);
    m_record = core->registerInstance(m_instanceId, this);
    // If the new name is refused, the instance goes back to its old one. That can fail too;
    // m_record is then null and ProcessOpenGL reports failure.
    if (!m_record) {
        m_instanceId = oldName;
        m_record = core->registerInstance(m_instanceId, this);
    }
    fillProjectNameText();
    if (m_record) {
        m_record->ready.store(true);
        // Before the first frame the start is left to ProcessOpenGL, so a name set early does not
        // start an editor twice. Afterwards the pending flag is false and that path no longer
        // starts one, so it has to happen here.
        if (!m_autoStartPending)
            core->requestEditorStart(m_record, true);
    }
    qDebug().noquote() << "Change instance id " + oldName + " to " + m_instanceId;
}

const char *FFGLKorbo::GetTextParameter(std::uint32_t index)
{
    if (index == ProjectName) {
        fillProjectNameText();
        // The pointer leads into this object: it is valid while the instance lives, and its text
        // changes with a rename.
        return m_projectNameText;
    }
    if (index == PositionName)
        return m_description.positionName;
    return nullptr;
}

std::uint32_t FFGLKorbo::ProcessOpenGL(const Ffgl::ProcessOpenGLStruct *frame)
{
    if (!frame || frame->numInputTextures == 0 || !frame->inputTextures || !frame->inputTextures[0])
        return Ffgl::failure;
    if (!m_record)
        return Ffgl::failure;
    KorboCore *core = KorboCore::instance();

    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    m_description.viewportX = viewport[0];
    m_description.viewportY = viewport[1];
    // Turns position and size into inclusive edges: x 0 and width 1920 give a right edge of 1919.
    // QRect built from two points counts the same way, so its width is 1920 again.
    m_description.viewportRight = viewport[0] + viewport[2] - 1;
    m_description.viewportBottom = viewport[1] + viewport[3] - 1;
    const QRect rect(QPoint(m_description.viewportX, m_description.viewportY),
                     QPoint(m_description.viewportRight, m_description.viewportBottom));

    // A new record, also one from a rename, passes through here first. Such a frame draws nothing
    // but still returns success.
    if (!m_record->glReady) {
        core->initSharedContext(m_record, rect);
        m_record->ready.store(true);
        if (m_autoStartPending) {
            core->requestEditorStart(m_record, true);
            m_autoStartPending = false;
        }
        return Ffgl::success;
    }

    const Ffgl::TextureInfo &input = *frame->inputTextures[0];
    m_description.HardwareWidth = std::int32_t(input.HardwareWidth);
    m_description.HardwareHeight = std::int32_t(input.HardwareHeight);
    m_description.Width = std::int32_t(input.Width);
    m_description.Height = std::int32_t(input.Height);

    // The counter runs from 0 to 9, so the description goes out on the first drawing frame and on
    // each tenth one after it, changed or not.
    m_frameCounter %= 10;
    if (m_frameCounter == 0)
        core->pushDescription(m_record, m_description);
    ++m_frameCounter;

    FFGLRender *renderer = m_record->renderer;
    if (!renderer)
        return Ffgl::success;
    // The size goes first: it settles the factor by which setViewport then scales the output mask
    // buffer.
    renderer->setOutputSize(QSize(int(input.HardwareWidth), int(input.HardwareHeight)));
    renderer->setViewport(rect);
    FFGLRender::Instance instance;
    instance.renderData = m_record->editor ? m_record->editor->renderData() : nullptr;
    instance.agentId = m_record->agentId.load();
    instance.editorAlive = m_record->editor && m_record->editor->alive();
    instance.showInput = m_record->showInput.load();
    instance.blackBackground = m_record->blackBackground.load();
    // The image may fill only part of its texture: 1920 x 1080 inside 2048 x 2048 gives 0.9375 and
    // about 0.527.
    const QSizeF used(float(input.Width) / float(input.HardwareWidth), float(input.Height) / float(input.HardwareHeight));
    renderer->render(instance, input.Handle, frame->HostFBO, used);
    return Ffgl::success;
}
