#pragma once

#include <QString>
#include <QWidget>

class ButtonWidget;
class LineEditWidget;

// A painted name strip whose name can be edited in place: a pencil button
// appears while the mouse is over the strip and opens an editor laid over the
// name. A press on the strip (while not editing) reports mouseClick, so the
// owner can act on the name (the network panel flashes the node). A second,
// smaller detail text may follow the name. GUI thread only.
class DeckHeaderWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DeckHeaderWidget(const QString &text, QWidget *parent = nullptr);

    QString name() const { return m_name; }
    QString detailText() const { return m_detailText; }
    void setDetailText(const QString &text);
    int highlight() const { return m_highlight; }
    // 0 the control colour, 1 red, 2 green; any other value leaves the
    // background unpainted.
    void setHighlight(int highlight);
    // Measures the name, renews the status tip and repaints.
    void updateName();
    bool isEditing() const;

signals:
    void textChanged(QString s);
    void mouseClick();
    void mouseDoubleClick();

public slots:
    void startEdit();
    void editingNameFinished();
    void editingNameCanceled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void closeEditor();

    QString m_name;
    int m_nameWidth = 0;
    QString m_detailText;
    bool m_editHovered = false;
    LineEditWidget *m_nameEdit = nullptr;
    ButtonWidget *m_editButton = nullptr;
    int m_highlight = 0;
};
