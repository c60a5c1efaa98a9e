#pragma once

#include <QWidget>

class ButtonWidget;
class QVBoxLayout;

// A collapsible group of the parameter lists: a full-width header button
// that shows or hides the content beneath it. An open box leaves a 1 px frame
// of its own fill round the content. GUI thread only.
class SlideBox : public QWidget
{
    Q_OBJECT
public:
    static constexpr int HeaderHeight = 32;
    static constexpr const char *headerIconPath = ":/img/images/slideDown.png";

    // content may be null (a box that never opens).
    SlideBox(QWidget *parent, QWidget *content, const QString &title, bool open);

    bool isOpen() const { return m_open; }
    ButtonWidget *header() const { return m_header; }
    QVBoxLayout *contentLayout() const { return m_contentLayout; }

signals:
    void toggledBox();

public slots:
    // Opens a closed box or closes an open one; nothing for an empty box.
    void toggle();
    void hovered(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ButtonWidget *m_header;
    QVBoxLayout *m_contentLayout;
    bool m_open;
};
