/*
 * Takes over AskUser's handler between construction and destruction: a request is recorded first,
 * then answered from the queue's front, and the displaced handler is put back at the end.
 */
#include "tests/support/MessageBoxAnswerer.h"

MessageBoxAnswerer::MessageBoxAnswerer()
{
    m_previous = AskUser::setHandler([this](const AskUser::Request &request) {
        m_requests.append(request);
        if (!m_answers.isEmpty())
            return m_answers.takeFirst();
        return AskUser::unattendedAnswer(request);
    });
}

MessageBoxAnswerer::~MessageBoxAnswerer()
{
    AskUser::setHandler(std::move(m_previous));
}

AskUser::Request MessageBoxAnswerer::last() const
{
    return m_requests.isEmpty() ? AskUser::Request() : m_requests.last();
}
