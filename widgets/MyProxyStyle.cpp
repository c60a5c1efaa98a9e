#include "widgets/MyProxyStyle.h"

#include "app/UiColors.h"
#include "app/UiFonts.h"
#include "widgets/UiStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

namespace {

// Tabs are 46 px high; the tab widget's frame is a 2 px line under them.
constexpr int tabHeight = 46;
constexpr int tabFrameLineY = 44;
constexpr int tabFrameLineHeight = 2;
constexpr int menuItemHeight = 32;
constexpr int fileDialogMenuItemHeight = 24;
constexpr int comboArrowWidth = 24;

const QColor &ui(UiColor role)
{
    return UiColors::color(role);
}

// The dotted separator of combo and spin boxes.
QPen separatorPen()
{
    QColor c = ui(UiColor::UIText);
    c.setAlpha(60);
    return QPen(QBrush(c), 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
}

QBrush disabledButton(const QStyleOption *option)
{
    return option->palette.brush(QPalette::Disabled, QPalette::Button);
}

bool translucent(const QWidget *widget)
{
    return widget && widget->testAttribute(Qt::WA_TranslucentBackground);
}

bool belongsToComboBox(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (qobject_cast<const QComboBox *>(w))
            return true;
    return false;
}

} // namespace

MyProxyStyle::MyProxyStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("fusion")))
{
    const auto strategy = QFont::StyleStrategy(QFont::PreferQuality | QFont::PreferAntialias);
    for (QFont *font : {&UiFonts::normalFont(), &UiFonts::boldFont(), &UiFonts::smallFont()})
        font->setStyleHint(QFont::SansSerif, strategy);
    UiFonts::normalFont().setPixelSize(16);
    UiFonts::boldFont().setPixelSize(16);
    UiFonts::boldFont().setLetterSpacing(QFont::AbsoluteSpacing, 1);
    UiFonts::smallFont().setPixelSize(10);
    QApplication::setPalette(buildStylePalette());
    QGuiApplication::setFont(UiFonts::normalFont());
}

MyProxyStyle *installApplicationStyle(int colorScheme, bool dontUseNativeDialogs)
{
    auto *style = new MyProxyStyle;
    QApplication::setStyle(style);
    applyColorScheme(colorScheme);
    style->dontUseNativeDialogs = dontUseNativeDialogs;
    return style;
}

void MyProxyStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    if (qobject_cast<QSpinBox *>(widget) || qobject_cast<QDoubleSpinBox *>(widget) || qobject_cast<QTabBar *>(widget))
        widget->setFocusPolicy(Qt::StrongFocus);
    if (qobject_cast<QTabBar *>(widget) || qobject_cast<QToolButton *>(widget) || qobject_cast<QPushButton *>(widget))
        widget->setFont(UiFonts::boldFont());
    if (dontUseNativeDialogs) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget))
            dialog->setOption(QFileDialog::DontUseNativeDialog);
    }
}

int MyProxyStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_DefaultFrameWidth:
    case PM_SpinBoxFrameWidth:
    case PM_MenuHMargin:
    case PM_MenuVMargin:
    case PM_MenuPanelWidth:
    case PM_MenuBarPanelWidth:
    case PM_MenuBarVMargin:
    case PM_MenuBarHMargin:
    case PM_TabBarTabShiftHorizontal:
    case PM_ToolBarFrameWidth:
        return 0;
    case PM_ScrollBarExtent:
    case PM_MenuScrollerHeight:
    case PM_ListViewIconSize:
        return 16;
    case PM_MenuBarItemSpacing:
        return 4;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        return 21;
    case PM_SmallIconSize:
        return 24;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int MyProxyStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                            QStyleHintReturn *returnData) const
{
    if (hint == SH_ComboBox_PopupFrameStyle)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QSize MyProxyStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                     const QWidget *widget) const
{
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    switch (type) {
    case CT_MenuItem:
        if (widget) {
            // Exactly a file dialog, not a class derived from it.
            const bool fileDialog = qstrcmp(widget->window()->metaObject()->className(), "QFileDialog") == 0;
            s.setHeight(fileDialog ? fileDialogMenuItemHeight : menuItemHeight);
            s.rwidth() += 16;
        }
        break;
    case CT_ComboBox:
        s.rwidth() += 32;
        break;
    case CT_MenuBarItem:
        s.setHeight(tabHeight);
        break;
    case CT_TabBarTab:
        if (widget)
            s.setHeight(tabHeight);
        break;
    default:
        break;
    }
    return s;
}

QRect MyProxyStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    if (element == SE_TabWidgetTabBar || element == SE_TabWidgetTabPane) {
        if (const auto *frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame *>(option)) {
            QRect r = widget ? widget->rect() : option->rect;
            r.setHeight(frame->tabBarSize.height());
            return r;
        }
    }
    if (element == SE_TabWidgetTabContents) {
        // The pages take the rest below the tab strip (the base style would
        // derive them from the pane, which is the strip itself here).
        if (const auto *frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame *>(option)) {
            QRect r = widget ? widget->rect() : option->rect;
            r.setTop(r.top() + frame->tabBarSize.height());
            return r;
        }
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

QRect MyProxyStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                                   SubControl subControl, const QWidget *widget) const
{
    if (control == CC_ComboBox && subControl == SC_ComboBoxEditField)
        return option->rect.adjusted(2, 2, -27, -2);
    if (control != CC_SpinBox)
        return QProxyStyle::subControlRect(control, option, subControl, widget);

    const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
    if (!spin)
        return QRect();
    const int h = spin->rect.height();
    const int w = spin->rect.width();
    const int fw = spin->frame ? pixelMetric(PM_SpinBoxFrameWidth, spin, widget) : 0;
    const int half = h / 2;
    const int bw = std::max(16, half + 4);
    const int x = w + 2 - fw - bw;
    const bool noButtons = spin->buttonSymbols == QAbstractSpinBox::NoButtons;
    QRect r;
    switch (subControl) {
    case SC_SpinBoxUp:
        if (!noButtons)
            r = QRect(x, fw, bw, half - fw);
        break;
    case SC_SpinBoxDown:
        if (!noButtons)
            r = QRect(x, half, bw, spin->rect.bottom() - half - fw + 1);
        break;
    case SC_SpinBoxFrame:
        r = spin->rect;
        break;
    case SC_SpinBoxEditField:
        r = noButtons ? QRect(fw, fw, w - 2 * fw, h - 2 * fw)
                      : QRect(fw, fw, x - std::max(fw - 1, 0) - fw, h - 2 * fw);
        break;
    default:
        break;
    }
    return visualRect(spin->direction, spin->rect, r);
}

void MyProxyStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    setRoundedClip(painter);
    const bool enabled = option->state & State_Enabled;
    const bool mouseOver = option->state & State_MouseOver;
    switch (element) {
    case PE_FrameTabWidget:
        if (const auto *tabs = qobject_cast<const QTabWidget *>(widget)) {
            if (tabs->tabBar()->isVisible()) {
                painter->save();
                painter->fillRect(QRect(0, tabFrameLineY, tabs->width(), tabFrameLineHeight),
                                  ui(UiColor::Selected));
                painter->restore();
            }
        }
        return;
    case PE_FrameTabBarBase:
    case PE_PanelMenuBar:
    case PE_Widget:
        return;
    case PE_PanelButtonCommand:
        if (enabled) {
            painter->fillRect(option->rect, ui(mouseOver ? UiColor::Hovered : UiColor::Control));
            return;
        }
        painter->fillRect(option->rect, disabledButton(option));
        break;
    case PE_PanelLineEdit:
        if (translucent(widget))
            return;
        painter->save();
        setRoundedClip(painter);
        if (enabled) {
            painter->fillRect(option->rect, ui(UiColor::Control));
            if (mouseOver && !(option->state & State_HasFocus)) {
                painter->setBrush(Qt::NoBrush);
                painter->setPen(QPen(QBrush(ui(UiColor::Hovered)), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
                painter->drawRect(option->rect.adjusted(1, 1, -1, -1));
            }
        } else {
            painter->fillRect(option->rect, disabledButton(option));
        }
        painter->restore();
        return;
    case PE_IndicatorCheckBox: {
        if (translucent(widget))
            return;
        painter->save();
        const QRect r = option->rect;
        setRoundedClipRect(painter, r);
        painter->fillRect(r, ui(mouseOver ? UiColor::Hovered : UiColor::Control));
        const QRect inner = r.adjusted(4, 4, -4, -4);
        if (option->state & State_On) {
            setRoundedClipRect(painter, inner);
            painter->setPen(QPen(option->palette.brush(QPalette::WindowText), 5, Qt::SolidLine, Qt::SquareCap,
                                 Qt::BevelJoin));
            painter->drawLine(r.topLeft(), r.bottomRight());
            painter->drawLine(QPoint(r.right() + 1, r.top()), QPoint(r.left() + 1, r.bottom()));
        } else if (option->state & State_NoChange) {
            setRoundedClipRect(painter, inner);
            QColor mark = option->palette.color(QPalette::WindowText);
            mark.setAlpha(128);
            painter->fillRect(inner, mark);
        }
        painter->restore();
        return;
    }
    case PE_PanelMenu:
        painter->fillRect(option->rect, ui(UiColor::Control));
        return;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void MyProxyStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                      QPainter *painter, const QWidget *widget) const
{
    const bool enabled = option->state & State_Enabled;
    const bool mouseOver = option->state & State_MouseOver;
    if (control == CC_ComboBox) {
        setRoundedClip(painter);
        const QRect r = option->rect;
        if (enabled)
            painter->fillRect(r, ui(mouseOver ? UiColor::Hovered : UiColor::Control));
        else
            painter->fillRect(r, disabledButton(option));
        const bool rtl = option->direction == Qt::RightToLeft;
        const QRect arrowArea = rtl ? QRect(r.left(), r.top(), comboArrowWidth, r.height())
                                    : QRect(r.right() - comboArrowWidth + 1, r.top(), comboArrowWidth, r.height());
        // A 7 x 4 arrow: lines of 7, 5 and 3 pixels and the tip.
        const int bx = arrowArea.center().x() - 3;
        const int by = r.center().y() - 1;
        painter->setPen(option->palette.color(QPalette::ButtonText));
        for (int row = 0; row < 3; ++row)
            painter->drawLine(bx + row, by + row, bx + 6 - row, by + row);
        painter->drawPoint(bx + 3, by + 3);
        painter->setPen(separatorPen());
        const int sx = rtl ? r.left() + comboArrowWidth : r.right() - comboArrowWidth;
        painter->drawLine(sx, r.top() + 1, sx, r.bottom() - 1);
        return;
    }
    if (control == CC_SpinBox) {
        const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
        if (!spin)
            return;
        setRoundedClip(painter);
        const QRect up = proxy()->subControlRect(CC_SpinBox, spin, SC_SpinBoxUp, widget);
        const QRect down = proxy()->subControlRect(CC_SpinBox, spin, SC_SpinBoxDown, widget);
        const bool upEnabled = spin->stepEnabled & QAbstractSpinBox::StepUpEnabled;
        const bool downEnabled = spin->stepEnabled & QAbstractSpinBox::StepDownEnabled;
        if (spin->frame) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->setPen(Qt::NoPen);
            painter->fillRect(spin->rect, ui(UiColor::Control));
            auto pressOrHover = [&](bool stepEnabled, SubControl which, const QRect &area) {
                if (!stepEnabled || spin->activeSubControls != which)
                    return;
                if (spin->state & State_Sunken)
                    painter->fillRect(area, ui(UiColor::Selected));
                else if (enabled && mouseOver)
                    painter->fillRect(area, ui(UiColor::Hovered));
            };
            pressOrHover(upEnabled, SC_SpinBoxUp, up);
            pressOrHover(downEnabled, SC_SpinBoxDown, down);
            painter->restore();
        }
        painter->setPen(separatorPen());
        const int sx = spin->direction == Qt::RightToLeft ? up.right() : up.left();
        painter->drawLine(sx, up.top() - 1, sx, down.bottom() + 1);

        auto signPen = [&](bool stepEnabled) {
            QColor c = option->palette.color(QPalette::WindowText);
            c.setAlpha(220);
            return QPen(stepEnabled ? c : ui(UiColor::DimmedText));
        };
        const QPoint cu = up.center();
        painter->setPen(signPen(upEnabled));
        painter->drawLine(cu.x() - 3, cu.y(), cu.x() + 3, cu.y());
        painter->drawLine(cu.x(), cu.y() - 3, cu.x(), cu.y() + 3);
        const QPoint cd = down.center();
        painter->setPen(signPen(downEnabled));
        painter->drawLine(cd.x() - 3, cd.y(), cd.x() + 3, cd.y());
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void MyProxyStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    const bool enabled = option->state & State_Enabled;
    switch (element) {
    case CE_ShapedFrame:
        return;
    case CE_PushButton: {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        if (!button)
            break;
        setRoundedClip(painter);
        if (enabled) {
            QColor fill;
            if (option->state & (State_Sunken | State_On))
                fill = option->palette.color(QPalette::Link);
            else if (option->state & (State_MouseOver | State_HasFocus))
                fill = option->palette.color(QPalette::Highlight);
            else
                fill = option->palette.color(widget ? widget->backgroundRole() : QPalette::Button);
            painter->fillRect(option->rect, fill);
            if (button->features & QStyleOptionButton::DefaultButton) {
                const int strip = std::min(option->rect.height() / 5, 8);
                painter->fillRect(QRect(option->rect.topLeft(), QSize(option->rect.width(), strip)),
                                  fill.lighter(150));
            }
        } else {
            painter->fillRect(option->rect, disabledButton(option));
        }
        QStyleOptionButton label = *button;
        label.rect = proxy()->subElementRect(SE_PushButtonContents, option, widget);
        proxy()->drawControl(CE_PushButtonLabel, &label, painter, widget);
        return;
    }
    case CE_TabBarTab:
        if (option->version >= 3 && qstyleoption_cast<const QStyleOptionTab *>(option)) {
            drawTab(option, painter, widget);
            return;
        }
        break;
    case CE_MenuItem:
        if (qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            drawMenuItem(option, painter, widget);
            return;
        }
        break;
    case CE_MenuBarItem: {
        painter->fillRect(option->rect, ui(option->state & State_Selected ? UiColor::Hovered : UiColor::Control));
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (!item)
            return;
        QStyleOptionMenuItem copy = *item;
        copy.palette = buildStylePalette();
        if (!(item->palette.resolve() & (1u << QPalette::ButtonText))) {
            const QColor text = enabled ? copy.palette.color(QPalette::WindowText) : ui(UiColor::DimmedText);
            copy.palette.setColor(QPalette::All, QPalette::ButtonText, text);
        }
        // The plain drawing of the item's icon or centred text, not fusion's.
        QCommonStyle::drawControl(CE_MenuBarItem, &copy, painter, widget);
        return;
    }
    case CE_MenuBarEmptyArea:
        painter->fillRect(option->rect, ui(UiColor::Control));
        return;
    case CE_ComboBoxLabel: {
        const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
        if (!combo)
            break;
        setRoundedClip(painter);
        painter->save();
        QRect textRect = combo->rect;
        if (!combo->currentIcon.isNull()) {
            painter->setClipRect(combo->rect);
            qreal ratio = 1;
            if (widget && widget->window()->windowHandle())
                ratio = widget->window()->windowHandle()->devicePixelRatio();
            QPixmap pixmap = combo->currentIcon.pixmap(combo->iconSize * ratio, enabled ? QIcon::Normal : QIcon::Disabled,
                                                       QIcon::Off);
            pixmap.setDevicePixelRatio(ratio);
            const QRect iconRect = alignedRect(combo->direction, Qt::AlignLeft | Qt::AlignVCenter,
                                               QSize(combo->iconSize.width(), combo->rect.height()), combo->rect);
            proxy()->drawItemPixmap(painter, iconRect, Qt::AlignCenter, pixmap);
            const int shift = combo->iconSize.width() + 4;
            if (combo->direction == Qt::RightToLeft)
                textRect.setRight(textRect.right() - shift);
            else
                textRect.setLeft(textRect.left() + shift);
        }
        if (!combo->currentText.isEmpty() && !combo->editable) {
            proxy()->drawItemText(painter, textRect.adjusted(8, 0, -25, 0),
                                  visualAlignment(combo->direction, Qt::AlignLeft | Qt::AlignVCenter), combo->palette,
                                  enabled, combo->currentText, QPalette::ButtonText);
        }
        painter->restore();
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void MyProxyStyle::drawTab(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    QStyleOptionTab tab = *qstyleoption_cast<const QStyleOptionTab *>(option);
    setRoundedClip(painter);
    painter->save();

    // Vertical tabs paint as horizontal ones in a rotated painter.
    const QRect original = tab.rect;
    switch (tab.shape) {
    case QTabBar::RoundedEast:
    case QTabBar::TriangularEast:
        painter->translate(original.x() + original.width(), original.y());
        painter->rotate(90);
        tab.rect = QRect(0, 0, original.height(), original.width());
        tab.shape = QTabBar::RoundedNorth;
        break;
    case QTabBar::RoundedWest:
    case QTabBar::TriangularWest:
        painter->translate(original.x(), original.y() + original.height());
        painter->rotate(-90);
        tab.rect = QRect(0, 0, original.height(), original.width());
        tab.shape = QTabBar::RoundedNorth;
        break;
    default:
        break;
    }

    const bool selected = tab.state & State_Selected;
    const bool enabled = tab.state & State_Enabled;
    UiColor fill = UiColor::Control;
    if (selected)
        fill = UiColor::Selected;
    else if (tab.state & State_MouseOver)
        fill = UiColor::Hovered;
    // A 2 px gap after every tab but the last, and under all of them.
    const bool last = tab.position == QStyleOptionTab::End || tab.position == QStyleOptionTab::OnlyOneTab;
    painter->fillRect(tab.rect.adjusted(0, 0, last ? 0 : -2, -2), ui(fill));

    QRect textRect;
    QRect iconRect;
    tabLayout(&tab, widget, &textRect, &iconRect);
    textRect = proxy()->subElementRect(SE_TabBarTabText, &tab, widget);
    if (!tab.icon.isNull()) {
        const QPixmap pixmap = tab.icon.pixmap(tab.iconSize, enabled ? QIcon::Normal : QIcon::Disabled,
                                               selected ? QIcon::On : QIcon::Off);
        painter->drawPixmap(iconRect.topLeft(), pixmap);
    }
    int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextShowMnemonic;
    if (!proxy()->styleHint(SH_UnderlineShortcut, &tab, widget))
        flags |= Qt::TextHideMnemonic;
    proxy()->drawItemText(painter, textRect, flags, tab.palette, enabled, tab.text, QPalette::WindowText);

    if (tab.state & State_HasFocus) {
        const int fw = pixelMetric(PM_DefaultFrameWidth, &tab, widget) + 1;
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(tab);
        const QRect r = tab.rect;
        focus.rect = QRect(r.left() + fw + 1, r.top() + fw, r.right() - 1 - r.left() - 2 * fw, r.height() - 2 * fw);
        proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
    }
    if (selected) {
        const QRect r = tab.rect;
        const int cx = r.center().x();
        const QPoint triangle[3] = {{cx, r.bottom() - 8}, {cx - 8, r.bottom() + 1}, {cx + 8, r.bottom() + 1}};
        painter->setPen(Qt::NoPen);
        painter->setBrush(ui(UiColor::DarkControl));
        painter->drawPolygon(triangle, 3);
    }
    painter->restore();
}

void MyProxyStyle::tabLayout(const QStyleOptionTab *option, const QWidget *widget, QRect *textRect,
                             QRect *iconRect) const
{
    QRect tr = option->rect;
    QRect ir;
    if (!option->icon.isNull()) {
        QSize size = option->iconSize;
        if (!size.isValid()) {
            const int extent = proxy()->pixelMetric(PM_SmallIconSize, option, widget);
            size = QSize(extent, extent);
        }
        const bool enabled = option->state & State_Enabled;
        const QSize actual = option->icon.actualSize(size, enabled ? QIcon::Normal : QIcon::Disabled,
                                                     option->state & State_Selected ? QIcon::On : QIcon::Off);
        size = size.boundedTo(actual);
        if (!option->text.isEmpty())
            ir = QRect(QPoint(tr.left(), tr.center().y() - size.height() / 2), size);
        else
            ir = QRect(QPoint(tr.center().x() - size.width() / 2, tr.center().y() - size.height() / 2), size);
        ir = visualRect(option->direction, option->rect, ir);
        tr.setLeft(tr.left() + size.width() + 4);
    }
    *iconRect = ir;
    *textRect = visualRect(option->direction, option->rect, tr);
}

void MyProxyStyle::drawMenuItem(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    const QRect rect = item->rect;
    const int x = rect.x();
    const int y = rect.y();
    const int w = rect.width();
    const int h = rect.height();
    const int tab = item->tabWidth;
    const int checkcol = std::max(24, item->maxIconWidth);
    const bool active = item->state & State_Selected;
    const bool disabled = !(item->state & State_Enabled);
    const bool checkable = item->checkType != QStyleOptionMenuItem::NotCheckable;
    const bool checked = item->checked;
    const QPalette &pal = item->palette;

    painter->save();
    painter->fillRect(rect.adjusted(0, 0, -1, 0), active ? pal.highlight() : pal.button());

    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        const int yoff = y + h / 2 - 1;
        painter->setPen(pal.dark().color());
        painter->drawLine(x + 2, yoff, x + w - 4, yoff);
        painter->setPen(pal.light().color());
        painter->drawLine(x + 2, yoff + 1, x + w - 4, yoff + 1);
        painter->restore();
        return;
    }

    const QRect checkRect = visualRect(item->direction, rect, QRect(x, y, checkcol, h));
    if (!item->icon.isNull() && checkable)
        painter->fillRect(checkRect, checked ? pal.button() : QBrush(pal.light().color(), Qt::Dense4Pattern));
    else if (!active)
        painter->fillRect(checkRect, pal.button());

    if (!item->icon.isNull()) {
        QIcon::Mode mode = QIcon::Normal;
        if (disabled)
            mode = QIcon::Disabled;
        else if (active)
            mode = QIcon::Active;
        const int extent = proxy()->pixelMetric(PM_SmallIconSize, option, widget);
        const QPixmap pixmap = item->icon.pixmap(QSize(extent, extent), mode, checkable ? QIcon::On : QIcon::Off);
        if (!disabled && checked)
            painter->fillRect(checkRect, pal.button());
        const QSize logical = pixmap.size() / pixmap.devicePixelRatio();
        QRect pixRect(QPoint(), logical);
        pixRect.moveCenter(checkRect.center());
        painter->setPen(pal.text().color());
        painter->drawPixmap(pixRect.topLeft(), pixmap);
    } else if (checkable) {
        QStyleOptionMenuItem mark = *item;
        mark.state = State_NoChange;
        if (!disabled)
            mark.state |= State_Enabled;
        mark.state |= checked ? State_On : State_Off;
        mark.rect = visualRect(item->direction, rect, QRect(x + 8, y + 2, checkcol - 4, h - 4));
        if (item->checkType & QStyleOptionMenuItem::NonExclusive) {
            painter->setBrush(Qt::NoBrush);
            painter->setPen(Qt::black);
            if (!belongsToComboBox(widget)) {
                const int d = mark.rect.height() - mark.rect.width();
                painter->drawRect(mark.rect.adjusted(0, d / 2, 0, -d / 2));
            }
            if (checked)
                proxy()->drawPrimitive(PE_IndicatorMenuCheckMark, &mark, painter, widget);
        } else {
            mark.palette.setColor(QPalette::All, QPalette::Window, Qt::black);
            mark.palette.setColor(QPalette::All, QPalette::WindowText, ui(UiColor::UIText));
            proxy()->drawPrimitive(PE_IndicatorRadioButton, &mark, painter, widget);
        }
    }

    QColor pen = active ? pal.highlightedText().color() : pal.buttonText().color();
    if (disabled)
        pen = pal.text().color();
    painter->setPen(pen);

    const int xm = checkcol + 11;
    const QRect textRect(x + xm, y + 2, w - xm - tab - 14, h - 4);
    const QRect vTextRect = visualRect(item->direction, rect, textRect);
    int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
    if (!proxy()->styleHint(SH_UnderlineShortcut, item, widget))
        flags |= Qt::TextHideMnemonic;
    QString text = item->text;
    const int tabAt = text.indexOf(QLatin1Char('\t'));
    if (tabAt >= 0) {
        const QRect shortcutRect(textRect.topRight(), QPoint(rect.right(), textRect.bottom()));
        painter->drawText(visualRect(item->direction, rect, shortcutRect), flags, text.mid(tabAt + 1));
        text = text.left(tabAt);
    }
    QFont font = item->font;
    if (item->menuItemType == QStyleOptionMenuItem::DefaultItem)
        font.setWeight(QFont::Bold);
    painter->setFont(font);
    painter->drawText(vTextRect, flags, text);

    if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
        const int dim = (h - 4) / 2;
        const QRect arrow(x + w - 8 - dim, y + h / 2 - dim / 2, dim, dim);
        QStyleOptionMenuItem sub = *item;
        sub.rect = visualRect(item->direction, rect, arrow);
        sub.state = disabled ? State_None : State_Enabled;
        if (active)
            sub.palette.setColor(QPalette::ButtonText, sub.palette.highlightedText().color());
        proxy()->drawPrimitive(item->direction == Qt::RightToLeft ? PE_IndicatorArrowLeft : PE_IndicatorArrowRight,
                               &sub, painter, widget);
    }
    painter->restore();
}
