/*
 * Implements a self-painted button whose mouse, Enter and shortcut input all end in click(), which
 * picks one of three behaviours: a short press, a toggle or a choice within a group. Group members
 * find each other through one static map of raw pointers, which setGroup fills and the destructor
 * clears. push, unpush and setPushed change the state without going through click(), so they leave
 * the other members alone. State changes only schedule a repaint; paintEvent then derives fill,
 * picture and caption position from the flags. The caption is laid out ahead of time, so a change
 * of text or font has to be followed by prepareText.
 */
#include "widgets/ButtonWidget.h"

#include "app/UiColors.h"
#include "app/UiFonts.h"
#include "widgets/DisabledInput.h"
#include "widgets/IconStylizer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcutEvent>
#include <QTimerEvent>

namespace {

// Created on first use. The map does not own the buttons, so a button has to leave it before it is
// destroyed.
QMultiHash<int, ButtonWidget *> &groupMap()
{
    static QMultiHash<int, ButtonWidget *> map;
    return map;
}

// Upper end of the search in unusedGroupId; setGroup does not check against it.
constexpr int HighestGroupId = 64534;
constexpr qreal CornerRadius = 3.0;

} // namespace

ButtonWidget::ButtonWidget(QWidget *parent, const QString &text, const QPixmap &normal, const QPixmap &checked,
                           const QPixmap &hover, Parameter *parameter)
    : QWidget(parent)
    , IParameterWidget(parent, parameter)
    , m_pixmapNormal(normal)
    , m_pixmapChecked(checked)
    , m_pixmapHover(hover)
    , m_text(text)
{
    setUp();
}

// Converts the images once and then works like the pixmap constructor: no icon entries are set, so
// the picture methods use the pixmaps.
ButtonWidget::ButtonWidget(const QString &text, QWidget *parent, const QImage &normal, const QImage &checked,
                           const QImage &hover, Parameter *parameter)
    : QWidget(parent)
    , IParameterWidget(parent, parameter)
    , m_pixmapNormal(QPixmap::fromImage(normal))
    , m_pixmapChecked(QPixmap::fromImage(checked))
    , m_pixmapHover(QPixmap::fromImage(hover))
    , m_text(text)
{
    setUp();
}

// The icon entries are kept as pointers, are not deleted here and are read again at each paint, so
// they have to outlive the button.
ButtonWidget::ButtonWidget(const QString &text, QWidget *parent, IconStylizer *normal, IconStylizer *checked,
                           IconStylizer *third, Parameter *parameter)
    : QWidget(parent)
    , IParameterWidget(parent, parameter)
    , m_normalIcon(normal)
    , m_checkedIcon(checked)
    , m_thirdIcon(third)
    , m_text(text)
{
    setUp();
    if (third) {
        m_checkable = true;
        m_triState = true;
    }
}

ButtonWidget::~ButtonWidget()
{
    if (m_pressTimerId != -1)
        killTimer(m_pressTimerId);
    // Without this a click on another member of the group would reach a destroyed button.
    removeFromGroups();
}

void ButtonWidget::setUp()
{
    setCursor(Qt::ArrowCursor);
    setFont(UiFonts::boldFont());
    // Minimum and maximum height are equal, so a layout can stretch the button only in width, up
    // to MaxWidth.
    setMinimumHeight(DefaultHeight);
    setMaximumSize(MaxWidth, DefaultHeight);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Has to follow setFont, since the caption is laid out for the current font.
    prepareText();
}

void ButtonWidget::prepareText()
{
    m_staticText = QStaticText(m_text);
    // minimumSizeHint and paintEvent both measure the caption by this object, so it must match
    // m_text and font().
    m_staticText.prepare(QTransform(), font());
}

const QMultiHash<int, ButtonWidget *> &ButtonWidget::groups()
{
    return groupMap();
}

// A button is in one group at a time, so the old entry goes before the new one is added. click()
// treats a negative id as no group.
void ButtonWidget::setGroup(int id)
{
    m_checkable = true;
    m_groupId = id;
    removeFromGroups();
    groupMap().insert(id, this);
}

void ButtonWidget::removeFromGroups()
{
    auto &map = groupMap();
    for (auto it = map.begin(); it != map.end();) {
        // erase returns the next entry, so the iterator is advanced only when nothing was removed.
        if (it.value() == this)
            it = map.erase(it);
        else
            ++it;
    }
}

// Gaps are filled first: with 1, 2 and 4 taken it returns 3. The id is not reserved, so two calls
// without a setGroup between them give the same one.
int ButtonWidget::unusedGroupId()
{
    const auto &map = groupMap();
    for (int id = 1; id <= HighestGroupId; ++id) {
        if (!map.contains(id))
            return id;
    }
    return -1;
}

void ButtonWidget::setShortcut(const QKeySequence &sequence)
{
    // An id of 0 means no shortcut. The old key is released first, or it would stay grabbed beside
    // the new one.
    if (m_shortcutId != 0)
        releaseShortcut(m_shortcutId);
    m_shortcutId = grabShortcut(sequence, Qt::WindowShortcut);
}

bool ButtonWidget::setNormalIcon(IconStylizer *icon)
{
    // Compares the pointers only; new pixmaps inside the same entry need a repaint from elsewhere.
    if (icon == m_normalIcon)
        return false;
    m_normalIcon = icon;
    update();
    return true;
}

void ButtonWidget::setNormalPixmap(const QPixmap &pixmap)
{
    if (pixmap.cacheKey() == m_pixmapNormal.cacheKey())
        return;
    m_pixmapNormal = pixmap;
    update();
}

void ButtonWidget::setText(const QString &text)
{
    m_text = text;
    prepareText();
    update();
}

void ButtonWidget::adjustFontSize(bool smaller)
{
    QFont f = font();
    int px = f.pixelSize();
    // pixelSize() is -1 for a font set in points; QFontInfo then gives the size in pixels. Each
    // step is 2 pixels and the result never falls below 1.
    if (px <= 0)
        px = QFontInfo(f).pixelSize();
    f.setPixelSize(qMax(1, px + (smaller ? -2 : 2)));
    setFont(f);
    prepareText();
    update();
}

// --- state changes

void ButtonWidget::click()
{
    if (!isEnabled())
        return;
    if (!m_checkable) {
        m_checked = true;
        emit toggled(true);
        update();
        // The timer ends the pressed look after clicks that have no mouse release, from the
        // keyboard or a shortcut. A second click while it runs does not extend it.
        if (m_pressTimerId == -1)
            m_pressTimerId = startTimer(PressLookMs, Qt::CoarseTimer);
    } else if (m_groupId < 0) {
        toggle();
    } else {
        if (!m_checked) {
            // With A checked, a click on B emits A's toggled(false), B's toggled(true), then B's
            // clicked(). values() returns a list of its own, so a handler that regroups buttons
            // does not disturb the loop. Clicking the checked member leaves it checked and emits
            // toggled(true) again.
            const QList<ButtonWidget *> members = groupMap().values(m_groupId);
            for (ButtonWidget *other : members) {
                if (other != this && other->m_checked) {
                    other->m_checked = false;
                    emit other->toggled(false);
                    other->update();
                }
            }
        }
        m_checked = true;
        emit toggled(true);
        update();
    }
    emit clicked();
}

// Emits toggled(true) even when already checked, but not clicked().
void ButtonWidget::push()
{
    m_checked = true;
    emit toggled(true);
    update();
}

void ButtonWidget::unpush()
{
    m_checked = false;
    emit toggled(false);
    update();
}

void ButtonWidget::toggle()
{
    // The cycle is off, checked, third state, off, reported as 1, 2, 0. A three-state button emits
    // toggledTri here and not toggled.
    if (m_triState) {
        if (!m_checked && !m_thirdState) {
            m_checked = true;
        } else if (m_checked) {
            m_checked = false;
            m_thirdState = true;
        } else {
            m_thirdState = false;
        }
        emit toggledTri(int(m_checked) + 2 * int(m_thirdState));
    } else {
        m_checked = !m_checked;
        emit toggled(m_checked);
    }
    update();
}

void ButtonWidget::hover(bool on)
{
    m_hovered = on;
    update();
}

// Emits nothing, so a caller can show a state from elsewhere without having it reported back.
void ButtonWidget::setPushed(bool on)
{
    m_checked = on;
    update();
}

void ButtonWidget::setPushed(int state)
{
    // On a two-state button bit 1 is ignored, so state 2 shows as unchecked.
    m_checked = (state & 1) != 0;
    if (m_triState)
        m_thirdState = (state & 2) != 0;
    update();
}

void ButtonWidget::endPress()
{
    // A release within the 200 ms stops the timer here, so the timer does not end the same press
    // again.
    if (m_pressTimerId != -1) {
        killTimer(m_pressTimerId);
        m_pressTimerId = -1;
    }
    m_checked = false;
    emit toggled(false);
    update();
}

// --- events

bool ButtonWidget::event(QEvent *event)
{
    if (!isEnabled() && swallowedWhileDisabled(event->type()))
        return true;
    switch (event->type()) {
    case QEvent::Shortcut: {
        auto *shortcut = static_cast<QShortcutEvent *>(event);
        if (shortcut->shortcutId() != m_shortcutId || !isEnabled())
            return false;
        // Ambiguous means that another widget holds the same key; the button then only takes the
        // focus and does not act.
        if (shortcut->isAmbiguous()) {
            if (focusPolicy() != Qt::NoFocus)
                setFocus(Qt::ShortcutFocusReason);
            window()->setAttribute(Qt::WA_KeyboardFocusChange);
        } else {
            click();
        }
        return true;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

void ButtonWidget::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_pressTimerId || m_pressTimerId == -1) {
        QWidget::timerEvent(event);
        return;
    }
    endPress();
    // update() only schedules the paint, so clearing the flag after endPress still counts in it.
    m_hovered = false;
}

void ButtonWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        click();
}

void ButtonWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // Checkable buttons keep the state that the press gave them.
    if (event->button() == Qt::LeftButton && !m_checkable)
        endPress();
}

void ButtonWidget::moveFocus(bool forward)
{
    QWidget *w = this;
    for (;;) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        // The focus chain is a ring; being back at this button means that no other widget has the
        // same parent.
        if (!w || w == this)
            return;
        if (w->parentWidget() == parentWidget()) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void ButtonWidget::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        click();
        event->accept();
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        moveFocus(true);
        event->accept();
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        moveFocus(false);
        event->accept();
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void ButtonWidget::enterEvent(QEvent *)
{
    m_hovered = isEnabled();
    emit hovered(m_hovered);
    update();
}

void ButtonWidget::leaveEvent(QEvent *)
{
    m_hovered = false;
    emit hovered(false);
    update();
}

void ButtonWidget::focusInEvent(QFocusEvent *)
{
    update();
}

void ButtonWidget::focusOutEvent(QFocusEvent *)
{
    // paintEvent lights the button for hover or focus, so it goes dark here even with the pointer
    // still over it.
    m_hovered = false;
    update();
}

// --- pictures

QPixmap ButtonWidget::normalPicture() const
{
    // Once an icon entry is set, the pixmaps are no longer used, even when the entry's own pixmap
    // is null.
    return m_normalIcon ? m_normalIcon->normalPixmap : m_pixmapNormal;
}

QPixmap ButtonWidget::hoverPicture() const
{
    return m_normalIcon ? m_normalIcon->hoverPixmap : m_pixmapHover;
}

QPixmap ButtonWidget::checkedPicture() const
{
    if (!m_normalIcon)
        return m_pixmapChecked;
    // Without a checked entry the normal entry's selected picture serves.
    return (m_checkedIcon ? m_checkedIcon : m_normalIcon)->selectedPixmap;
}

QPixmap ButtonWidget::checkedHoverPicture() const
{
    if (!m_normalIcon)
        return QPixmap();
    return (m_checkedIcon ? m_checkedIcon : m_normalIcon)->selectedHoverPixmap;
}

QPixmap ButtonWidget::thirdPicture() const
{
    return m_thirdIcon ? m_thirdIcon->selectedPixmap : QPixmap();
}

QPixmap ButtonWidget::thirdHoverPicture() const
{
    return m_thirdIcon ? m_thirdIcon->selectedHoverPixmap : QPixmap();
}

QPixmap ButtonWidget::currentPicture() const
{
    // No normal picture means no picture in any state. Under the pointer a checked button without
    // a checked-hover picture shows the plain hover one; without a hover picture the choice falls
    // through to the checked, third and normal pictures.
    if (normalPicture().isNull())
        return QPixmap();
    const QPixmap hoverPic = hoverPicture();
    if (m_hovered && !hoverPic.isNull()) {
        if (m_checked && !checkedHoverPicture().isNull())
            return checkedHoverPicture();
        if (m_thirdState && !thirdHoverPicture().isNull())
            return thirdHoverPicture();
        return hoverPic;
    }
    if (m_checked && !checkedPicture().isNull())
        return checkedPicture();
    if (m_thirdState && !thirdPicture().isNull())
        return thirdPicture();
    return normalPicture();
}

// --- size and painting

QSize ButtonWidget::minimumSizeHint() const
{
    int w = int(m_staticText.size().width() + 16);
    const QPixmap picture = m_normalIcon ? m_normalIcon->normalPixmap : m_pixmapNormal;
    const int pw = picture.isNull() ? 0 : picture.width();
    if (pw > 0) {
        const Qt::Alignment icon = iconAlignment & Qt::AlignHorizontal_Mask;
        const Qt::Alignment textH = textAlignment & Qt::AlignHorizontal_Mask;
        // Width is added only where picture and caption would compete for the same space. With
        // both centred, a caption of 60 and a picture of 24 give 60 + 16 + 24 + 2 = 102. A left
        // picture of 46 or wider counts as a background and adds nothing.
        const bool grow = (icon == Qt::AlignRight && textH != Qt::AlignLeft)
            || (icon == Qt::AlignLeft && textH != Qt::AlignRight && pw < 46)
            || (icon == Qt::AlignHCenter && textH == Qt::AlignHCenter);
        if (grow)
            w += pw + 2;
    }
    return QSize(w, DefaultHeight);
}

void ButtonWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (dimmed)
        painter.setOpacity(0.2);
    const QRect r = rect();
    if (!flat) {
        // The rounded clip also cuts the picture and caption drawn later. A disabled button has
        // square corners, so its fill and the veil cover the same rectangle.
        if (isEnabled()) {
            QPainterPath clip;
            clip.addRoundedRect(QRectF(r), CornerRadius, CornerRadius);
            painter.setClipPath(clip);
        }
        const bool lit = (m_hovered || hasFocus()) && isEnabled();
        painter.fillRect(r, UiColors::color(lit ? UiColor::Hovered : UiColor::Control));
        if (m_checked || m_thirdState)
            painter.fillRect(r, UiColors::color(UiColor::Selected));
    }

    const QSizeF textSize = m_staticText.size();
    const int width = r.width();
    const int height = r.height();
    int tx = 0;
    const Qt::Alignment th = textAlignment & Qt::AlignHorizontal_Mask;
    // For a width of 100 and a caption of 40, tx is 30 centred, 4 at the left and 56 at the right.
    if (th & Qt::AlignHCenter)
        tx = int((width - textSize.width()) / 2);
    else if (th & Qt::AlignLeft)
        tx = 4;
    else if (th & Qt::AlignRight)
        tx = int(width - textSize.width() - 4);
    int ty = 0;
    const Qt::Alignment tv = textAlignment & Qt::AlignVertical_Mask;
    // The margin is 4 pixels but shrinks when the caption is tall: at height 46 a caption of 42
    // leaves 2.
    const int edge = qMin(4, int((height - textSize.height()) / 2));
    // An odd caption height moves it one pixel down: 15 in 46 gives 15.5 + 1, cut to 16.
    if (tv & Qt::AlignVCenter)
        ty = int((height - textSize.height()) / 2 + (qRound(textSize.height()) % 2));
    else if (tv & Qt::AlignTop)
        ty = edge;
    else if (tv & Qt::AlignBottom)
        ty = int(height - textSize.height() - edge);

    const QPixmap picture = currentPicture();
    if (!picture.isNull()) {
        const int pw = picture.width();
        const int ph = picture.height();
        const int py = (height - ph) / 2 + ph % 2;
        int px = 0;
        const Qt::Alignment ih = iconAlignment & Qt::AlignHorizontal_Mask;
        if (ih & Qt::AlignRight) {
            px = width - pw - 2;
            // At width 100 a picture of 24 sits at 74, and a centred caption of 40 moves from 30
            // to 4.
            if (!(th & Qt::AlignLeft))
                tx -= pw + 2;
        } else if (ih & Qt::AlignLeft) {
            // A picture of half the width or more starts at the edge and the caption is drawn over
            // it.
            const bool small = pw < width / 2;
            px = small ? 2 : 0;
            if (!(th & Qt::AlignRight) && small)
                tx += pw + 2;
        } else if (ih & Qt::AlignHCenter) {
            if (th & Qt::AlignHCenter) {
                // Picture, gap and caption are centred as one block: at width 100, a picture of 20
                // and a caption of 40 put the picture at 18 and the caption at 42. With no caption
                // the gap is dropped and the picture is centred alone.
                const int gap = textSize.width() > 0 ? 4 : 0;
                px = int((width - (textSize.width() + pw + gap)) / 2 + pw % 2);
                tx = px + pw + 4;
            } else {
                px = (width - pw) / 2 + pw % 2;
            }
        }
        painter.drawPixmap(px, py, picture);
    }

    painter.setPen(UiColors::color(UiColor::UIText));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.drawStaticText(tx, ty, m_staticText);

    // Drawn after picture and caption, so it lies over both; the popup mark follows and stays on
    // top.
    if (!isEnabled() && !noDisabledVeil) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QApplication::palette().brush(QPalette::Disabled, QPalette::Window));
        painter.drawRect(r);
    }

    if (popupMark) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(UiColors::color(UiColor::UIText));
        const int right = r.right();
        const int bottom = r.bottom();
        for (int dy : {10, 8, 6, 4})
            painter.drawLine(right - 12, bottom - dy, right - 4, bottom - dy);
    }
}
