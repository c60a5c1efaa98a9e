#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>

#include "model/Parameter.h"
#include "sketches/QMLEditorSource2.h"

// A setting that a sketch publishes to the host: once the item is in the
// sketch's window it binds to a parameter of its sketch source (an existing
// one with the same OSC name, else a new one of its kind), and the value then
// flows both ways between the item's `value` and the parameter.
//
// A parameter made by an item is shared by every item bound to it and goes
// with the last of them; a parameter the item found among the source's fixed
// ones is never deleted by an item.
//
// GUI thread only.
class SourceProperty : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(PropertyValueType valuetype READ valuetype WRITE setValuetype NOTIFY valuetypeChanged)
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QString name READ name WRITE setname NOTIFY nameChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    Q_PROPERTY(QString oscName READ oscName WRITE setOscName NOTIFY oscNameChanged)
    Q_PROPERTY(QVariant valueMax READ getValueMax WRITE valueMax NOTIFY valueMaxChanged)
    Q_PROPERTY(QVariant valueMin READ getValueMin WRITE valueMin NOTIFY valueMinChanged)
    Q_PROPERTY(bool showInKorbo READ showInKorbo WRITE setShowInKorbo NOTIFY showInKorboChanged)
    Q_PROPERTY(QVariant valuesList READ valuesList WRITE setValuesList NOTIFY valuesListChanged)
public:
    enum PropertyValueType { Real = 0, Number = 1, Boolean = 2, String = 3, Button = 4, Color = 5, Selector = 6 };
    Q_ENUM(PropertyValueType)

    // The length limit a string parameter gets whatever the sketch said.
    static constexpr int StringMaximum = 64536;

    explicit SourceProperty(QQuickItem *parent = nullptr);
    ~SourceProperty() override;

    PropertyValueType valuetype() const { return m_valuetype; }
    QVariant value() const { return m_value; }
    QString name() const { return m_name; }
    QString description() const { return m_description; }
    QString oscName() const { return m_oscName; }
    QVariant getValueMax() const { return m_valueMax; }
    QVariant getValueMin() const { return m_valueMin; }
    bool showInKorbo() const { return m_showInKorbo; }
    QVariant valuesList() const { return m_valuesList; }

    // The OSC name the parameter gets: oscName, else the name in lower case
    // without blanks and '/'.
    QString effectiveOscName() const;
    QMLEditorSource2 *boundSource() const { return m_boundSource; }
    Parameter *boundParameter() const { return m_boundParameter; }
    // How many items share the parameter (0 for one the items did not make).
    static int usersOf(Parameter *parameter);

signals:
    void valueChanged(QVariant arg);
    void descriptionChanged(QString description);
    void valuetypeChanged();
    void nameChanged(QString arg);
    void valueMinChanged(QVariant arg);
    void valueMaxChanged(QVariant arg);
    void showInKorboChanged(bool arg);
    void oscNameChanged(QString arg);
    void valuesListChanged(QVariant arg);

public slots:
    void windowChangedSlot(QQuickWindow *window);
    void setValue(QVariant arg);
    void setValuetype(PropertyValueType arg);
    void setname(QString arg);
    void setDescription(QString description);
    void valueMin(QVariant arg);
    void valueMax(QVariant arg);
    void setShowInKorbo(bool arg);
    void setOscName(QString arg);
    void setValuesList(QVariant arg);

private:
    void findSource();
    Parameter *createParameter();
    void detach();
    void onParameterValue(const QVariant &v);
    void onParameterColor(const QVariant &v);

    PropertyValueType m_valuetype = Real;
    QVariant m_value = 0.0;
    QString m_name = QStringLiteral("noname");
    QString m_description;
    QString m_oscName;
    QVariant m_valueMax = 1.0;
    QVariant m_valueMin = 0.0;
    bool m_showInKorbo = true;
    QVariant m_valuesList;

    // The source may go first (its deletion releases the sketch): guarded.
    QPointer<QMLEditorSource2> m_boundSource;
    QPointer<Parameter> m_boundParameter;
};
