/*
 * Wraps the caption in an HTML span with the band and text colours written into the string itself.
 * Those colours are fixed when rebuild() runs, so the constructor, setHelpText() and each
 * styleChanged signal run it again.
 */
#include "widgets/HelpLabel.h"

#include "app/COLORS.h"
#include "app/UiColors.h"
#include "app/UiFonts.h"

HelpLabel::HelpLabel(const QString &text, QWidget *parent)
    : QLabel(QString(), parent)
    , m_helpText(text)
{
    setFont(UiFonts::smallFont());
    setFixedHeight(FixedHeight);
    setAlignment(Qt::AlignCenter);
    setBackgroundRole(QPalette::Dark);
    setForegroundRole(QPalette::Midlight);
    setAutoFillBackground(true);
    rebuild();
    // With this label as the context object, the connection ends when the label is destroyed.
    connect(COLORS::instance(), &COLORS::styleChanged, this, [this] {
        rebuild();
        repaint();
    });
}

void HelpLabel::setHelpText(const QString &text)
{
    m_helpText = text;
    rebuild();
    repaint();
}

void HelpLabel::rebuild()
{
    setText(QStringLiteral("<span style='background-color:") + UiColors::color(UiColor::DarkControl).name()
            + QStringLiteral(";color:") + palette().color(QPalette::Midlight).name() + QStringLiteral("'>&nbsp;")
            + m_helpText + QStringLiteral("&nbsp;</span>"));
}
