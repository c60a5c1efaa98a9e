#pragma once

#include <QLabel>

// The small capital caption that names an area of the window ("TOOLBAR",
// "SNAPSHOTS", "CANVAS"): its text on a short dark band, in the colours of
// the current colour scheme, rebuilt by itself whenever the scheme changes.
class HelpLabel : public QLabel
{
    Q_OBJECT
public:
    static constexpr int FixedHeight = 12;

    explicit HelpLabel(const QString &text, QWidget *parent = nullptr);

    QString helpText() const { return m_helpText; }
    void setHelpText(const QString &text);

private:
    void rebuild();

    QString m_helpText;
};
