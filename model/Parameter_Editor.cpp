// Parameter's editor side: picking and sizing the editor widget of each type.
#include "model/Parameter.h"

#include "app/LogCategory.h"
#include "model/IParameterWidget.h"
#include "model/ParameterEditorFactory.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

namespace {
const char *const imageFileFilter =
    "Images files (*.jpg *.png *.bmp *.jpeg *.gif *.tif *.tiff *.webp *.svg *.ico *.tga *.wbmp)";

// Also used when an installed constructor returned null, since either case leaves createWidget()
// without an editor.
void logNoFactory(int type)
{
    qCWarning(lcMsg) << "No editor widget available for parameter type" << type;
}

// A caption button of a panel. The installed button constructor is used when
// there is one; a plain push button stands in otherwise.
QWidget *makePanelButton(const QString &caption, QWidget *panel, std::function<void()> onClicked)
{
    const auto &factory = ParameterEditorFactory::installed();
    if (factory.button) {
        IParameterWidget *b = factory.button(caption, panel, nullptr, true, std::move(onClicked));
        return b ? b->widget() : nullptr;
    }
    auto b = new QPushButton(caption, panel);
    QFont f = b->font();
    // A font carries its size in pixels or in points and reports -1 for the other, so this picks
    // the unit in use: 13 pixels become 11, 9 points become 7.5. The limits keep the result above
    // zero.
    if (f.pixelSize() > 2)
        f.setPixelSize(f.pixelSize() - 2);
    else if (f.pointSizeF() > 2.0)
        f.setPointSizeF(f.pointSizeF() - 1.5); // about 2 pixels at 96 dpi
    b->setFont(f);
    QObject::connect(b, &QPushButton::clicked, b, [onClicked] { onClicked(); });
    return b;
}
} // namespace

// A parent that already has a registered editor for this parameter gets that one back. A type
// whose constructor is empty leaves the switch with a null editor, which is logged and returned,
// so callers must expect null.
IParameterWidget *Parameter::createWidget(QWidget *parent)
{
    if (IParameterWidget *existing = m_widgets.value(parent))
        return existing;

    const auto &factory = ParameterEditorFactory::installed();
    const int t = type();
    IParameterWidget *editor = nullptr;
    switch (t) {
    case TYPE_DOUBLE:
    case TYPE_INT:
        if (!factory.slider)
            break;
        editor = factory.slider(parent, this, t == TYPE_INT);
        break;
    case TYPE_BOOL:
        if (!factory.flag)
            break;
        editor = factory.flag(parent, this);
        if (editor)
            editor->widget()->setFixedHeight(24);
        break;
    case TYPE_FILE:
        if (!factory.fileSelect)
            break;
        editor = factory.fileSelect(parent, this, QString::fromLatin1(imageFileFilter));
        break;
    case TYPE_STRING:
        if (!factory.textEdit)
            break;
        editor = factory.textEdit(parent, this);
        break;
    case TYPE_SELECTOR:
        if (!factory.selector)
            break;
        editor = factory.selector(parent, this);
        break;
    case TYPE_TRIGGER: {
        if (!factory.button)
            break;
        QPointer<Parameter> self(this);
        // The click sets no value; it only runs the change callback, and does nothing once the
        // parameter is gone.
        editor = factory.button(m_name, parent, this, false, [self] {
            if (self)
                self->onChangeParameter();
        });
        if (editor) {
            editor->widget()->setFixedHeight(32);
            editor->widget()->setMaximumWidth(2000);
        }
        break;
    }
    case TYPE_PANEL: {
        if (!factory.panel)
            break;
        editor = factory.panel(parent, this);
        if (!editor)
            break;
        QWidget *panel = editor->widget();
        auto layout = new QHBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        // For a panel the default value holds the button captions; an empty list gives a panel
        // without buttons.
        const QStringList captions = m_defaultValue.toStringList();
        for (int i = 0; i < captions.size(); ++i) {
            // The panel may outlive the parameter; a press then does nothing.
            QPointer<Parameter> self(this);
            QWidget *b = makePanelButton(captions.at(i), panel, [self, i] {
                if (!self)
                    return;
                // The index is stored first so that the change callback can read it; the explicit
                // call makes a second press of the same button count as well.
                self->setIntValue(i);
                self->onChangeParameter();
            });
            // A button that could not be made is left out without renumbering: if the second of
            // three fails, the third still sends 2.
            if (!b)
                continue;
            b->setFixedHeight(32);
            b->setMaximumWidth(500);
            b->setMinimumWidth(32);
            layout->addWidget(b);
        }
        return editor;
    }
    case TYPE_COLOR:
        if (!factory.colorEditor)
            break;
        editor = factory.colorEditor(parent, this);
        break;
    case TYPE_CUSTOM:
        // Returned directly, so a null from here is not logged as a missing editor.
        return createCustomWidget(parent);
    default:
        qCritical() << "Critical error. Not supported parameter:" << t;
        return nullptr;
    }
    if (!editor)
        logNoFactory(t);
    return editor;
}
