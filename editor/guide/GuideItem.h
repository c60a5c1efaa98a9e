#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

// One tagged widget of the guided window: its guide id, where it lay in the
// window at the last rebuild, and whether it is shown now. The widget is only
// watched: it may be deleted while its item lives (the tool settings bar drops
// its widgets at every tool switch), so it is held as a QPointer and a
// deleted widget counts as not exposed. GUI thread only.
class GuideItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ id NOTIFY idChanged)
    Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY captionChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QRect rect READ rect WRITE setRect NOTIFY rectChanged)
    Q_PROPERTY(bool exposed READ exposed NOTIFY exposedChanged)

public:
    GuideItem(const QString &id, const QRect &rect, QObject *parent = nullptr);

    QString id() const { return m_id; }
    QString caption() const { return m_caption; }
    QString text() const { return m_text; }
    QRect rect() const { return m_rect; }
    QWidget *widget() const { return m_widget.data(); }
    bool exposed() const;

public slots:
    void setCaption(const QString &caption);
    void setText(const QString &text);
    void setRect(const QRect &rect);
    void setWidget(QWidget *widget);

signals:
    void idChanged(const QString &id);
    void captionChanged(const QString &caption);
    void textChanged(const QString &text);
    void rectChanged(const QRect &rect);
    void exposedChanged(bool exposed);

private:
    QString m_id;
    QString m_caption;
    QString m_text;
    QRect m_rect;
    QPointer<QWidget> m_widget;
};
