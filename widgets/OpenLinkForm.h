#pragma once

#include <QDialog>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVariant>

class CapDeviceInfo;
class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class WorkContext;

// "Media source": the operator types or picks a stream link and how long it
// is buffered. The recent links ("LATEST_MRL_0".."LATEST_MRL_19", the newest
// first) and the cache time ("NETWORK-CACHING") live in the hub's start
// parameters; the dialog takes the links out of the map while it is open and
// the destructor writes them back, the link in use first, after "Add" and
// "Cancel" alike.
//
// GUI thread only.
class OpenLinkForm : public QDialog
{
    Q_OBJECT
public:
    using Options = QHash<QString, QVariant>;

    static constexpr int MaxRecentLinks = 20;
    static constexpr int ButtonHeight = 46;
    static constexpr int InputHeight = 32;

    OpenLinkForm(WorkContext *context, QWidget *parent);
    ~OpenLinkForm() override;

    // A network-stream record (kind 5) for the link; the cache time when
    // caching is on, else -1.
    CapDeviceInfo deviceInfo() const;
    // The demuxer options every stream gets.
    static Options ffmpegOptions();

    QComboBox *linkBox() const { return m_link; }
    QCheckBox *cacheBox() const { return m_enableCache; }
    QSpinBox *cachingBox() const { return m_caching; }

private:
    WorkContext *m_context;
    // Index order is list order; the link in use goes in at -1.
    QMap<int, QString> m_recent;
    QComboBox *m_link = nullptr;
    QCheckBox *m_enableCache = nullptr;
    QSpinBox *m_caching = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
};
