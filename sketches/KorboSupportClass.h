#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QQuickWindow;
class QScreen;

// The object every sketch sees as "Korbo": the object names that mark the
// sketch's output and UI items, and the device pixel ratio.
class KorboSupportClass : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString ContentForKorbo READ contentForKorbo CONSTANT)
    Q_PROPERTY(QString ContentForKorboUI READ contentForKorboUI CONSTANT)
    Q_PROPERTY(double pixelRatio READ pixelRatio NOTIFY pixelRatioChanged)
public:
    explicit KorboSupportClass(QQuickWindow *window = nullptr);

    static QString contentForKorbo() { return QStringLiteral("CONTENT_FOR_KORBO_OUT"); }
    static QString contentForKorboUI() { return QStringLiteral("CONTENT_FOR_KORBO_UI"); }
    double pixelRatio() const;

signals:
    void pixelRatioChanged(double arg);

public slots:
    void screenChanged(QScreen *screen);

private:
    QPointer<QQuickWindow> m_window;
};
