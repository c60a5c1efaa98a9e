/*
 * Keeps a number as m_value plus m_dragDelta and turns dragging, wheel steps and typing into
 * parameter writes. All three write through commitValue, while outside changes come back through
 * parameterChanged. A left press suspends the undo history, and the release or the destructor must
 * resume it. An edit starts in openEditor and ends either in valueEditorClose, which confirms the
 * value, or in holdOpenEdit, which hands the typed text over for resumeEdit.
 */
#include "widgets/Slider.h"

#include "app/COLORS.h"
#include "app/UiColors.h"
#include "model/HistoryStack.h"
#include "model/Parameter.h"
#include "widgets/CannotActNote.h"
#include "widgets/MyDoubleSpinBox.h"
#include "widgets/UiStyle.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {

// Must stay in ascending order: stepFor takes the entry before the first one that exceeds its
// limit.
constexpr float StepTable[10] = {0.0001f, 0.001f, 0.01f, 0.1f, 1.0f, 5.0f, 10.0f, 25.0f, 100.0f, 1000.0f};
// Integer mode starts at this range width.
constexpr double IntegerRange = 1000.0;

const char *const UsageTip =
    "Use a mouse double click to open the value editor. Use the CTRL key to change the speed of the value "
    "changing by the mouse wheel.";

void setHistorySuspended(bool on)
{
    if (HistoryStack *history = HistoryStack::instance())
        history->setSuspended(on);
}

// A typed value, a wheel step or a reset that changed the bound parameter is
// one undo state, as a whole drag is.
void demandStateIfChanged(const Parameter *parameter, const QVariant &before)
{
    if (parameter && parameter->value() != before)
        HistoryStack::demandState();
}

} // namespace

Slider::Slider(QWidget *parent, Parameter *parameter, const QString &text, const QString &iconPath)
    : QWidget(parent)
    , IParameterWidget(parent, parameter)
{
    setMinimumHeight(FixedHeight);
    setMaximumHeight(FixedHeight);
    if (parameter) {
        m_minimum = parameter->minimum().toDouble();
        m_maximum = parameter->maximum().toDouble();
    }
    // The width of the range decides the mode, not the parameter's type: 0..1000 is integer,
    // 0..999 is not. parameterChanged does not decide it again when the limits move.
    m_isInteger = m_maximum - m_minimum >= IntegerRange;

    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    if (parameter && parameter->isReadOnly())
        setEnabled(false);
    const QString description = parameter ? parameter->description() : QString();
    setStatusTip(description.isEmpty() ? tr(UsageTip) : description + QStringLiteral("<br/>") + tr(UsageTip));

    // The transparent pixel makes m_icon non-null, so paintEvent indents the bar by 20 px as it
    // does for a real icon.
    if (iconPath == QLatin1String("spacer")) {
        m_icon = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        m_icon.fill(Qt::transparent);
    } else if (!iconPath.isEmpty()) {
        m_icon = QImage(iconPath);
    }

    m_value = parameter ? parameter->realValue() : 0.0;
    applyColors();
    m_label = parameter ? parameter->name() : text;
    m_valueFont = font();
    m_valueFont.setWeight(75);
    m_labelFont = font();
    m_labelFont.setPixelSize(14);

    m_editor = new MyDoubleSpinBox(this);
    m_editor->setFocusPolicy(Qt::StrongFocus);
    m_editor->hide();
    m_editor->setMinimumHeight(EditorHeight);
    m_editor->setMaximumHeight(EditorHeight);
    m_editor->setAlignment(Qt::AlignCenter);
    setUpEditor();
    // Needs m_editor to exist, since the step is passed on to it.
    updateStep();

    connect(m_editor, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &Slider::valueEdited);
    connect(m_editor, &QAbstractSpinBox::editingFinished, this, &Slider::valueEditorClose);
    if (parameter) {
        connect(parameter, &Parameter::valueChange, this, &Slider::parameterChanged);
        connect(parameter, &Parameter::maximumChanged, this, &Slider::parameterChanged);
        connect(parameter, &Parameter::minimumChanged, this, &Slider::parameterChanged);
    }
    connect(COLORS::instance(), &COLORS::styleChanged, this, [this] {
        applyColors();
        update();
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_editor);
    layout->addStretch();
    // The left margin of 20 puts the spin box over the bar and clear of the icon.
    layout->setContentsMargins(iconPath.isEmpty() ? 0 : 20, 0, 0, 0);
}

Slider::~Slider()
{
    disconnect(COLORS::instance(), nullptr, this, nullptr);
    // A drag cut short by the slider's end must not leave the history deaf.
    if (m_dragging)
        setHistorySuspended(false);
}

void Slider::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    setEnabled(!readOnly);
}

bool Slider::isReadOnly()
{
    return m_readOnly || (m_parameter && m_parameter->isReadOnly());
}

void Slider::setValueDirect(double v)
{
    m_value = v;
    m_dragDelta = 0.0;
    update();
}

double Slider::stepFor(double range, bool integer)
{
    // For a range of 1 the limit is 0.002; the first larger entry is 0.01, so the step is the one
    // before it, 0.001. Integer mode also refuses steps below 1: a range of 1000 gives a limit of
    // 2 and a step of 1.
    const float r = float(range / 500.0);
    for (int i = 1; i < 10; ++i) {
        if (StepTable[i] > r && (!integer || StepTable[i - 1] >= 1.0f))
            return double(StepTable[i - 1]);
    }
    return 1.0;
}

void Slider::updateStep()
{
    m_step = stepFor(m_maximum - m_minimum, m_isInteger);
    m_editor->setSingleStep(m_step);
}

void Slider::applyColors()
{
    m_barBrush = QBrush(UiColors::color(UiColor::Selected));
    QColor text = UiColors::color(UiColor::UIText);
    text.setAlpha(128);
    m_labelPen = QPen(text);
    m_backgroundBrush = QBrush(UiColors::color(UiColor::Control));
    m_hoverPen = QPen(UiColors::color(UiColor::Hovered), 2);
    m_disabledBrush = QBrush(UiColors::color(UiColor::ControlHalf));
}

double Slider::clamped(double v) const
{
    // A range may run downwards; clamp to its two ends either way.
    return qBound(qMin(m_minimum, m_maximum), v, qMax(m_minimum, m_maximum));
}

int Slider::editorDecimals() const
{
    if (m_isInteger)
        return 0;
    // A range of 0..1 gets four decimals; 0..100 already gets two.
    return m_maximum - m_minimum < 100.0 ? 4 : 2;
}

void Slider::setUpEditor()
{
    // Setting decimals, range and value can each emit valueChanged, and valueEdited would then
    // replace m_value with the number rounded for the editor.
    const QSignalBlocker block(m_editor);
    m_editor->setDecimals(editorDecimals());
    m_editor->setRange(qMin(m_minimum, m_maximum), qMax(m_minimum, m_maximum));
    m_editor->setValue(m_value);
}

void Slider::commitValue(Parameter *target)
{
    if (target) {
        // The parameter announces the write while it happens. With this widget's signals blocked
        // parameterChanged ignores that, which would otherwise fold the value and zero m_dragDelta
        // in the middle of a drag. Other listeners of the parameter still hear it.
        blockSignals(true);
        // In single precision neighbouring whole numbers beyond 16777216 can merge into one.
        const float x = float(m_value + m_dragDelta);
        if (m_isInteger)
            target->setIntValue(int(x));
        else
            target->setDoubleValue(double(x));
        blockSignals(false);
    }
    emit value_change(this);
}

void Slider::parameterChanged()
{
    // One slot serves value, minimum and maximum changes, so everything is read anew. A change
    // from elsewhere during a drag drops the delta, and the next move counts from the new value.
    if (m_detached || signalsBlocked() || !m_parameter)
        return;
    m_maximum = m_parameter->maximum().toDouble();
    m_minimum = m_parameter->minimum().toDouble();
    updateStep();
    m_value = m_parameter->realValue();
    m_dragDelta = 0.0;
    update();
}

void Slider::onClick()
{
    emit click();
}

void Slider::valueEdited(double newValue)
{
    // Only remembered here; the parameter is written when the edit is confirmed.
    m_value = clamped(newValue);
    m_dragDelta = 0.0;
}

void Slider::valueEditorClose()
{
    // Return ends the edit, and so does the focus the hide then takes: the
    // value is confirmed once.
    if (!m_editOpen)
        return;
    m_editOpen = false;
    m_editor->hide();
    m_editor->releaseKeyboard();
    confirmTypedValue();
    update();
}

void Slider::confirmTypedValue()
{
    QString gone;
    // Opened without a parameter (none, or its own gone already): as ever,
    // the signal alone.
    Parameter *target = m_editFinder ? editTarget(&gone) : boundParameter();
    // Read before the finder is cleared: it tells an edit whose parameter has vanished, which is
    // reported to the user, from a slider that had none, which just emits value_change.
    const bool named = bool(m_editFinder);
    m_editFinder = {};
    if (named && !target) {
        const QString typed = m_isInteger ? QString::number(qRound(m_value)) : QString::number(m_value, 'g', 6);
        tellTypedValueNotSet(this, m_label, typed, gone);
        return;
    }
    // Taken before the write so that an unchanged value asks for no undo state.
    const QVariant before = target ? target->value() : QVariant();
    commitValue(target);
    demandStateIfChanged(target, before);
}

QVariant Slider::holdOpenEdit()
{
    if (!m_editOpen)
        return {};
    const QLineEdit *entry = m_editor->entry();
    // resumeEdit reads these five entries by position: widget type, text, cursor, selection start
    // and selection length. Both methods must change together.
    const QVariantList typed{int(widgetType()), entry->text(), entry->cursorPosition(), entry->selectionStart(),
                             entry->selectedText().size()};
    // Cleared first: the focus the hide takes must confirm nothing.
    m_editOpen = false;
    m_editFinder = {};
    m_editor->hide();
    m_editor->releaseKeyboard();
    update();
    return typed;
}

void Slider::resumeEdit(const QVariant &typed)
{
    const QVariantList t = typed.toList();
    // An empty QVariant, as holdOpenEdit returns without an open edit, gives an empty list and
    // ends here; so does text from another kind of widget.
    if (t.size() != 5 || t.at(0).toInt() != int(widgetType()) || !boundParameter())
        return;
    const bool inSight = isVisible();
    openEditor();
    QLineEdit *entry = m_editor->entry();
    // The spin box reads the text as the keys would have left it.
    entry->setText(t.at(1).toString());
    if (t.at(4).toInt() > 0)
        entry->setSelection(t.at(3).toInt(), t.at(4).toInt());
    else
        entry->setCursorPosition(t.at(2).toInt());
    // Out of sight (its group closed) nobody can type on: the value is
    // confirmed as the focus leaving would.
    if (!inSight)
        valueEditorClose();
}

// --- mouse

void Slider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        setHistorySuspended(true);
        m_pressPos = event->pos();
        m_dragDelta = 0.0;
        m_dragging = true;
        m_dragChanged = false;
    } else if (event->button() == Qt::RightButton) {
        if (boundParameter()) {
            const QVariant before = m_parameter->value();
            // m_value is not set here: it follows through parameterChanged when the parameter
            // reports the change.
            m_parameter->resetToDefault();
            demandStateIfChanged(m_parameter, before);
        } else {
            m_value = m_defaultValue;
            update();
            emit value_change(this);
        }
    }
}

void Slider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || width() <= 0)
        return;
    // Measured from the press each time, with m_value left at its starting point, so rounding does
    // not pile up. In a range of 0..1 and a width of 200, moving 50 px right gives 0.25; from 0.9
    // the next check cuts that to 0.1.
    float d = float(std::fabs(m_maximum - m_minimum)) * float(event->pos().x() - m_pressPos.x()) / float(width());
    if (m_value + d > m_maximum)
        d = float(m_maximum - m_value);
    if (m_value + d < m_minimum)
        d = float(m_minimum - m_value);
    if (m_isInteger)
        d = std::floor(d + 0.5f);
    m_dragDelta = d;
    // Stays set once the value has moved, even if the drag returns to its start.
    m_dragChanged = m_dragChanged || d != 0.0f;
    update();
    commitValue(boundParameter());
}

void Slider::mouseReleaseEvent(QMouseEvent *)
{
    // The second release of a double click lands here with no drag begun, because that press
    // arrives as a double click event.
    if (!m_dragging)
        return;
    setHistorySuspended(false);
    m_dragging = false;
    double v = m_value + m_dragDelta;
    if (m_isInteger)
        v = std::floor(v + 0.5);
    m_value = clamped(v);
    // commitValue adds the delta to m_value, so it must be zero once it has been folded in. A
    // plain click passes here too, but asks for no undo state.
    m_dragDelta = 0.0;
    commitValue(boundParameter());
    // The drag's own changes came while the history was suspended: ask for
    // the one state that makes the whole drag a single undo step.
    if (m_dragChanged)
        HistoryStack::demandState();
}

void Slider::mouseDoubleClickEvent(QMouseEvent *)
{
    openEditor();
}

void Slider::openEditor()
{
    // Loads the present limits and value, as parameterChanged does not pass new ones to the spin
    // box.
    setUpEditor();
    m_editor->setMinimumHeight(height());
    m_editor->setMaximumHeight(height());
    m_editor->setSingleStep(m_step);
    // The parameter is named before the keys: the value may be confirmed
    // after an undo made it anew.
    nameEditTarget();
    // Set before the visibility check, so that resumeEdit can confirm an edit on a hidden slider
    // through valueEditorClose.
    m_editOpen = true;
    if (!isVisible())
        return;
    m_editor->show();
    // Every way of ending the edit must release this again, or the keys would keep going to the
    // hidden spin box.
    m_editor->grabKeyboard();
    m_editor->setFocus(Qt::OtherFocusReason);
}

void Slider::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // One wheel notch is 120; the whole-number division drops smaller turns. Sideways turning
    // counts only when there is no vertical part.
    const int n = (delta.y() != 0 ? delta.y() : delta.x()) / 120;
    const bool control = event->modifiers() == Qt::ControlModifier;
    float change;
    // Integer mode moves 10 per notch, or 1 with Ctrl, whatever m_step is. Otherwise a step of
    // 0.001 gives 0.1 per notch and 0.01 with Ctrl. Ctrl together with another modifier counts as
    // no Ctrl.
    if (m_isInteger)
        change = float(n * (control ? 1 : 10));
    else
        change = float(n) * float(m_step) * (control ? 10.0f : 100.0f);
    m_value = clamped(m_value + double(change));
    // Accepted even at the end of the range, so the wheel does not scroll an enclosing widget
    // instead.
    event->accept();
    update();
    Parameter *bound = boundParameter();
    const QVariant before = bound ? bound->value() : QVariant();
    commitValue(bound);
    demandStateIfChanged(bound, before);
}

void Slider::enterEvent(QEvent *)
{
    m_hovered = true;
    update();
}

void Slider::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

// --- painting

void Slider::paintEvent(QPaintEvent *)
{
    // The open spin box covers the bar, hence the update() calls wherever it is hidden.
    if (m_editor->isVisible())
        return;
    QPainter painter(this);
    setRoundedClip(&painter);

    QRect bar = contentsRect();
    if (!m_icon.isNull())
        bar.setLeft(bar.left() + 20);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(bar, isEnabled() ? m_backgroundBrush : m_disabledBrush);
    if (m_hovered) {
        painter.setPen(m_hoverPen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(bar.adjusted(1, 1, -1, -1));
    }
    if (!m_icon.isNull())
        painter.drawImage(QPoint(0, 2), m_icon);

    const QRect inner = bar.adjusted(2, 2, -2, -2);
    painter.setClipRect(inner, Qt::IntersectClip);
    // setValueDirect and the limit setters do not clamp, so the value may lie outside the range
    // here.
    const float v = float(clamped(double(float(m_value + m_dragDelta))));
    const double range = m_maximum - m_minimum;
    // With 0..10, a value of 2.5 and 200 px inside, the bar is 50 px long. A downward range works
    // as well, since both differences turn negative; an empty range gets no bar.
    const int barWidth = range != 0.0 ? int((double(v) - m_minimum) * inner.width() / range) : 0;
    const QRect valueBar(inner.left(), inner.bottom() - 4, barWidth, 5);
    painter.fillRect(valueBar, m_barBrush);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_barBrush);
    // Angles count in sixteenths of a degree, so this is the upper half of a 12 px circle, resting
    // on the value bar with its right edge at the bar's end.
    painter.drawPie(QRect(valueBar.right() - 11, valueBar.top() - 6, 12, 12), 0, 180 * 16);

    const QRect textRect = inner.adjusted(3, 0, -3, 0);
    painter.setFont(m_labelFont);
    painter.setPen(m_labelPen);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop, m_label);
    painter.setFont(m_valueFont);
    painter.setPen(UiColors::color(UiColor::UIText));
    // Four significant digits: 123.456 is shown as 123.5.
    const QString text = m_isInteger ? QString::number(qRound(double(v))) : QString::number(double(v), 'g', 4);
    painter.drawText(textRect, Qt::AlignRight | Qt::AlignTop, text);
}
