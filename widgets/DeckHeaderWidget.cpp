/*
 * Paints a header strip with a name and a detail text, and lets the user rename it in place.
 * Hovering reveals a button that opens a line edit over the strip; finishing stores the name and
 * emits textChanged, while cancelling puts the old name back. Visibility of that line edit is the
 * only record of editing, and painting, hovering and clicks all consult it. Changes to the texts
 * go through updateName, which keeps the measured width used for painting in step with the name.
 */
#include "widgets/DeckHeaderWidget.h"

#include "app/UiColors.h"
#include "app/UiFonts.h"
#include "widgets/ButtonWidget.h"
#include "widgets/IconStylizer.h"
#include "widgets/LineEditWidget.h"
#include "widgets/UiStyle.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace {

const char editIconPath[] = ":/img/images/editName.png";
// Baseline of the name and the detail text, and where the name starts.
constexpr int TextBaseline = 23;
constexpr int NameLeft = 5;
// Added to the name's width alone, so it includes NameLeft: a name 60 pixels wide spans 5 to 65
// and the detail starts at 68, a visible gap of 3.
constexpr int DetailGap = 8;

} // namespace

DeckHeaderWidget::DeckHeaderWidget(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_name(text)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Makes the backgrounds of this widget and its children transparent, so that the colour filled
    // in paintEvent shows through.
    setStyleSheet(QStringLiteral("* { background-color: rgba(0, 0, 0, 0); }"));
    updateName();

    m_editButton = new ButtonWidget(QString(), this, IconStylizer::get(QString::fromLatin1(editIconPath), 0), nullptr,
                                    nullptr);
    m_editButton->setFixedSize(32, 32);
    m_editButton->flat = true;
    m_editButton->setStatusTip(tr("Edit the name."));
    m_editButton->hide();
    connect(m_editButton, &ButtonWidget::clicked, this, &DeckHeaderWidget::startEdit);
    layout->addWidget(m_editButton, 0, Qt::AlignRight | Qt::AlignVCenter);

    m_nameEdit = new LineEditWidget(QString(), this);
    m_nameEdit->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = m_nameEdit->palette();
    palette.setColor(QPalette::All, QPalette::Highlight, UiColors::color(UiColor::DarkControl));
    m_nameEdit->setPalette(palette);
    m_nameEdit->hide();
    m_nameEdit->setContentsMargins(2, 0, 0, 0);
    connect(m_nameEdit, &LineEditWidget::editingFinished, this, &DeckHeaderWidget::editingNameFinished);
    connect(m_nameEdit, &LineEditWidget::cancelEdit, this, &DeckHeaderWidget::editingNameCanceled);

    setStatusTip(m_name + QStringLiteral(" (") + m_detailText + QStringLiteral(")"));
    setAutoFillBackground(false);
}

void DeckHeaderWidget::setDetailText(const QString &text)
{
    m_detailText = text;
    updateName();
}

void DeckHeaderWidget::setHighlight(int highlight)
{
    m_highlight = highlight;
    update();
}

// Must measure with the font paintEvent uses for the name, or the detail text would overlap it or
// drift away.
void DeckHeaderWidget::updateName()
{
    m_nameWidth = QFontMetrics(UiFonts::normalFont(), this).horizontalAdvance(m_name);
    setStatusTip(m_name + QStringLiteral(" (") + m_detailText + QStringLiteral(")"));
    update();
}

// Also false while the header itself is hidden, since isVisible depends on the ancestors too.
bool DeckHeaderWidget::isEditing() const
{
    return m_nameEdit->isVisible();
}

void DeckHeaderWidget::startEdit()
{
    m_editButton->hide();
    m_nameEdit->setText(m_name);
    m_nameEdit->move(1, 0);
    // The field is not in the layout, so it takes the header's size by hand each time it opens.
    m_nameEdit->setFixedSize(width(), height());
    m_nameEdit->show();
    m_nameEdit->setFocus(Qt::OtherFocusReason);
    m_nameEdit->selectAll();
    update();
}

void DeckHeaderWidget::closeEditor()
{
    m_nameEdit->hide();
    // The pointer may have left during the edit; the button returns only if it is still over the
    // header.
    if (m_editHovered)
        m_editButton->show();
    update();
}

void DeckHeaderWidget::editingNameFinished()
{
    // QLineEdit reports the end of an edit both on Return and when it loses
    // focus; an editor already closed has nothing more to report.
    if (!m_nameEdit->isVisible())
        return;
    m_name = m_nameEdit->text();
    updateName();
    closeEditor();
    emit textChanged(m_name);
    update();
}

void DeckHeaderWidget::editingNameCanceled()
{
    // Restored before the field is hidden, so an end of edit reported on the loss of focus could
    // carry only the old name.
    m_nameEdit->setText(m_name);
    closeEditor();
}

void DeckHeaderWidget::enterEvent(QEvent *event)
{
    QWidget::enterEvent(event);
    // A disabled header counts as not hovered and thus offers no rename button.
    m_editHovered = isEnabled();
    if (m_editHovered && !isEditing())
        m_editButton->show();
    update();
}

// Qt sends no leave event when the pointer moves onto a child, so the button stays while it is
// being aimed at.
void DeckHeaderWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_editHovered = false;
    m_editButton->hide();
    update();
}

void DeckHeaderWidget::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (!isEditing())
        emit mouseClick();
}

// The base handler calls mousePressEvent, so the second press emits mouseClick again just before
// mouseDoubleClick. Receivers must tolerate the clicks that precede a double click.
void DeckHeaderWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    QWidget::mouseDoubleClickEvent(event);
    emit mouseDoubleClick();
}

void DeckHeaderWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The clip has to be set before the fills it is meant to shape.
    setRoundedClip(&painter);
    switch (m_highlight) {
    case 0:
        painter.fillRect(rect(), UiColors::color(UiColor::Control));
        break;
    case 1:
        painter.fillRect(rect(), UiColors::color(UiColor::DeckHeaderRed));
        break;
    case 2:
        painter.fillRect(rect(), UiColors::color(UiColor::DeckHeaderGreen));
        break;
    // Other highlight values are accepted and simply leave the background unpainted.
    default:
        break;
    }
    // The line edit is translucent, so the painted name would show behind the text being typed.
    if (isEditing())
        return;
    painter.setPen(UiColors::color(UiColor::UIText));
    painter.setFont(UiFonts::normalFont());
    painter.drawText(QPoint(NameLeft, TextBaseline), m_name);
    painter.setFont(UiFonts::smallFont());
    painter.drawText(QPoint(m_nameWidth + DetailGap, TextBaseline), m_detailText);
}
