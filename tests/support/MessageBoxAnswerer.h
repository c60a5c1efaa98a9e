#pragma once

#include "app/AskUser.h"

#include <QList>

// Answers the program's message boxes in place of the user for its lifetime.
// Every request is recorded; each is answered with the next queued answer, or,
// once the queue is empty, as an unattended user would (escape button, else
// default button). Restores the previous handler on destruction.
class MessageBoxAnswerer
{
public:
    MessageBoxAnswerer();
    ~MessageBoxAnswerer();
    MessageBoxAnswerer(const MessageBoxAnswerer &) = delete;
    MessageBoxAnswerer &operator=(const MessageBoxAnswerer &) = delete;

    void answerNext(QMessageBox::StandardButton answer) { m_answers.append(answer); }

    const QList<AskUser::Request> &requests() const { return m_requests; }
    int count() const { return m_requests.size(); }
    // The last request; a default-constructed one when none came.
    AskUser::Request last() const;

private:
    QList<QMessageBox::StandardButton> m_answers;
    QList<AskUser::Request> m_requests;
    AskUser::Handler m_previous;
};
