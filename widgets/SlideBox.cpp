/*
 * Stacks a header button over a content layout and shows or hides that layout's widgets when the
 * header is clicked. The open state lives in m_open and is matched by the layout's margins, which
 * toggle changes together. Hovering is kept in the background role, which paintEvent reads to
 * choose the fill.
 */
#include "widgets/SlideBox.h"

#include "app/UiColors.h"
#include "widgets/ButtonWidget.h"
#include "widgets/IconStylizer.h"
#include "widgets/UiStyle.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

// An open box keeps a 1 px frame left, right and below its content.
const QMargins openMargins(1, 0, 1, 1);

} // namespace

SlideBox::SlideBox(QWidget *parent, QWidget *content, const QString &title, bool open)
    : QWidget(parent)
    , m_header(new ButtonWidget(title, nullptr, IconStylizer::get(QString::fromLatin1(headerIconPath), 1),
                                nullptr, nullptr))
    , m_contentLayout(new QVBoxLayout)
    , m_open(open)
{
    setBackgroundRole(QPalette::Base);
    // With automatic filling off the role paints nothing itself and serves as the hover mark for
    // paintEvent.
    setAutoFillBackground(false);

    m_header->setMaximumWidth(QWIDGETSIZE_MAX);
    m_header->setFixedHeight(HeaderHeight);
    m_header->textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    m_header->iconAlignment = Qt::AlignRight | Qt::AlignVCenter;
    connect(m_header, &ButtonWidget::clicked, this, &SlideBox::toggle);
    connect(m_header, &ButtonWidget::hovered, this, &SlideBox::hovered);

    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(m_header);
    outer->addLayout(headerRow);
    // In place before the content joins, so the content is this box's child
    // from the start.
    outer->addLayout(m_contentLayout);

    m_contentLayout->setSpacing(0);
    if (content)
        m_contentLayout->addWidget(content);
    if (m_open) {
        m_contentLayout->setContentsMargins(openMargins);
    } else {
        m_contentLayout->setContentsMargins(0, 0, 0, 0);
        // An explicit hide lasts: showing the box later does not bring the content up with it.
        if (content)
            content->hide();
    }
}

void SlideBox::hovered(bool on)
{
    setBackgroundRole(on ? QPalette::Highlight : QPalette::Base);
    repaint();
}

void SlideBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    setRoundedClip(&painter);
    const UiColor fill = backgroundRole() == QPalette::Base ? UiColor::Control : UiColor::Hovered;
    painter.fillRect(rect(), UiColors::color(fill));
}

void SlideBox::toggle()
{
    if (m_contentLayout->count() == 0)
        return;
    const bool opening = !m_open;
    for (int i = 0; i < m_contentLayout->count(); ++i) {
        // Layout items that are spacers or nested layouts have no widget and are passed over.
        if (QWidget *widget = m_contentLayout->itemAt(i)->widget())
            widget->setVisible(opening);
    }
    m_open = opening;
    // A closed box drops the frame too, so only the header's height remains.
    m_contentLayout->setContentsMargins(opening ? openMargins : QMargins(0, 0, 0, 0));
    updateGeometry();
    // Sent last, so that listeners already find the new isOpen() and margins.
    emit toggledBox();
}
