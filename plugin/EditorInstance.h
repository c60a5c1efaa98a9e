#pragma once

#include "platform/ChildHandle.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

class QProcess;
class RenderData;

// The link of one project name to its editor: the editor program run as a
// separate process in agent mode ("--agent" with its window, "--agent-load"
// silently), brought forward when asked again, noticed when it ends, closed
// with the project's last instance; and the project's scene stream, read
// while the editor runs.
//
// Core thread for everything but alive(), which the renderers ask on the
// host thread every frame.
class EditorInstance : public QObject
{
    Q_OBJECT
public:
    // How long a closing editor is given before it is killed.
    static constexpr int closeGraceMs = 5000;
    static constexpr int startWaitMs = 5000;

    EditorInstance(const QString &projectName, const QString &editorPath, QObject *parent = nullptr);
    ~EditorInstance() override;

    QString projectName() const { return m_projectName; }
    RenderData *renderData() const { return m_renderData; }

    void start(bool load);
    void close();
    // Any thread: the started editor process still runs. Asked through a
    // handle on that very process, so an unrelated process that was later
    // given the same id never counts.
    bool alive() const;
    // -1 when no editor was started; 0 when the last start failed.
    qint64 processId() const { return m_processId.load(); }

    int addUser() { return ++m_users; }
    int removeUser() { return --m_users; }
    int users() const { return m_users; }

public slots:
    void editorFinished(int exitCode);

private:
    void forgetProcess();

    RenderData *m_renderData; // owned
    QString m_projectName;
    QString m_editorPath;
    QProcess *m_process = nullptr;
    std::atomic<qint64> m_processId{-1};
    bool m_silent = false;        // the held editor was started with "--agent-load"
    bool m_openWhenEnded = false; // "Open editor" came while the silent load ran
    int m_users = 0;
    mutable QMutex m_handleMutex; // guards m_handle against the host thread's alive()
    ChildHandle m_handle;
};
