#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>

class QAction;
class QDataStream;
class QWidget;
class IParameterWidget;

// One named, typed, saved setting of a project item (a slice's opacity, a
// source's duration, a button of a sketch). The owner hears of changes through
// the callback given at construction; editors and other observers through
// valueChange(). A change is announced once per real change (QVariant
// equality decides), never while the object's signals are blocked. Values are
// never clamped when set; only clampToRange() pulls them into the range.
//
// Normalised storage (types 0 and 1): value() holds the fraction 0..1 of the
// range [minimum, maximum]; the range may run downwards (minimum > maximum).
//
// GUI thread only; OSC input reaches a parameter through queued calls.
class Parameter : public QObject
{
    Q_OBJECT
public:
    enum Type {
        TYPE_DOUBLE = 0,
        TYPE_INT = 1,
        TYPE_BOOL = 2,
        TYPE_FILE = 3,
        TYPE_CUSTOM = 4,
        TYPE_SELECTOR = 5,
        TYPE_COLOR = 6,   // 0xAARRGGBB held as uint
        TYPE_TRIGGER = 7, // each press fires the callback; the value means nothing
        TYPE_STRING = 8,  // maximum() is the length limit (100)
        TYPE_PANEL = 9,   // index of the last pressed button; captions are the default value
    };

    using ChangeCallback = std::function<void(const QVariant &)>;

    // Type 0, value 0.0, no default, empty names, a callback that does nothing.
    Parameter();
    // Type 0, value and default 0.0, visible.
    Parameter(const QString &name, ChangeCallback onChange);
    Parameter(const QString &name, int type, bool visible, const QVariant &value,
              ChangeCallback onChange);
    ~Parameter() override;

    // The OSC name of a display name: the part before the first ",", lower
    // case, without blanks, "/" and "\" ("Duration, sec" gives "duration").
    static QString makeOscName(const QString &name);

    virtual void save(QDataStream &stream) const;
    // Reads a QVariant; a read that fails leaves the value alone.
    virtual void load(QDataStream &stream);

    virtual int type() const;
    virtual void setType(int type);

    virtual void setStringValue(const QString &value);
    virtual void setBoolValue(bool value);
    virtual void setDoubleValue(double value);
    virtual void setUIntValue(uint value);
    virtual void setIntValue(int value);
    virtual void setValue(const QVariant &value);
    virtual void setValueQuiet(const QVariant &value);
    virtual QVariant value() const;
    virtual double toDouble() const;
    virtual int toInt() const;
    virtual uint toUInt() const;
    virtual bool toBool() const;
    virtual QString toString() const;
    virtual QVariant defaultValue() const;
    virtual void setDefaultValue(const QVariant &value);
    virtual void resetToDefault();
    virtual bool isNormalized() const;
    virtual void setNormalized(bool normalized);
    // Defined for types 0 and 1. On another type they log the misuse and
    // answer toDouble() (the setter does nothing).
    virtual double normalizedValue() const;
    virtual double realValue() const;
    virtual void setNormalizedValue(double fraction);
    virtual void setMaximum(const QVariant &maximum);
    virtual QVariant maximum() const;
    virtual void setMinimum(const QVariant &minimum);
    virtual QVariant minimum() const;

    // The editor of this parameter inside parent (one per parent, created on
    // first request, owned by parent). Null for a type without an editor.
    virtual IParameterWidget *createWidget(QWidget *parent);
    // The editor of a TYPE_CUSTOM subclass; null here.
    virtual IParameterWidget *createCustomWidget(QWidget *parent);
    // Help line of the parameter's control address ("%ADDR%" stays in it).
    virtual QString oscHelp(const QString &sub, const QString &description) const;
    // TYPE_BOOL only (else null): a checkable action bound to the value.
    virtual QAction *createAction(QObject *parent);

    // Pulls a numeric value back into its range; one notification when it
    // changed. Does nothing while read-only.
    void clampToRange();
    // Copies everything but the description and the editors; emits nothing.
    void copyFrom(const Parameter *other);
    // Pushes readOnly and visible to every editor.
    void updateWidgets();
    // The argument type the control system declares for this parameter.
    QVariant::Type variantType() const;

    QString name() const { return m_name; }
    // Made from the name on first use: most parameters are never addressed.
    QString oscName() const
    {
        if (!m_oscNameMade) {
            m_oscName = makeOscName(m_name);
            m_oscNameMade = true;
        }
        return m_oscName;
    }
    void setOscName(const QString &oscName)
    {
        m_oscName = oscName;
        m_oscNameMade = true;
    }
    QString description() const { return m_description; }
    void setDescription(const QString &description) { m_description = description; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool startsGroup() const { return m_startsGroup; }
    void setStartsGroup(bool startsGroup) { m_startsGroup = startsGroup; }
    bool groupCollapsed() const { return m_groupCollapsed; }
    void setGroupCollapsed(bool collapsed) { m_groupCollapsed = collapsed; }
    QString groupCaption() const { return m_groupCaption; }
    void setGroupCaption(const QString &caption) { m_groupCaption = caption; }
    void setOnChange(ChangeCallback onChange);

    // Editors registered for this parameter, by the parent they live in.
    const QHash<QWidget *, IParameterWidget *> &widgets() const { return m_widgets; }

    // The fraction of x in [minimum, maximum] and back. A range of zero width
    // maps every value to the fraction 0 and every fraction to minimum.
    static double fractionOf(double x, double minimum, double maximum);
    static double realOf(double fraction, double minimum, double maximum);

signals:
    void valueChange();
    void maximumChanged();
    void minimumChanged();

public slots:
    // Control input (OSC, MIDI, keys, network).
    void applyOSCValues(const QVariant &v, const QVariant &v2, const QVariant &v3,
                        const QVariant &v4);
    void applyOSCValue(const QString &cmd, const QVariant &v);
    bool parseOSCCommand(const QString &command, const QVariantList &params);
    // Runs the owner's callback with the value, then emits valueChange();
    // nothing while signals are blocked.
    void onChangeParameter();

protected:
    // Notes that something connected to one of the parameter's signals.
    void connectNotify(const QMetaMethod &signal) override;
    // Whether the type's presses are the only thing that fires the callback.
    bool firesOnlyOnPress() const;
    // Stores v and notifies when it differs from the stored value.
    void storeIfChanged(const QVariant &v, bool notify);
    void logWrongType(const char *operation) const;

    int m_type = TYPE_DOUBLE;
    QVariant m_value;
    QVariant m_defaultValue;
    QVariant m_maximum;
    QVariant m_minimum;
    QString m_name;
    mutable QString m_oscName; // see oscName()
    mutable bool m_oscNameMade = false;
    QString m_description;
    bool m_visible = true;
    bool m_normalized = false;
    bool m_startsGroup = false;
    bool m_groupCollapsed = false;
    bool m_readOnly = false;
    QString m_groupCaption;
    ChangeCallback m_onChange;
    // Set once anything connected to a signal of the parameter; most
    // parameters never have a receiver, and their destructor skips the
    // disconnect then (a load replaces tens of thousands of parameters).
    bool m_hadReceivers = false;

private:
    friend class IParameterWidget;
    QHash<QWidget *, IParameterWidget *> m_widgets;
};
