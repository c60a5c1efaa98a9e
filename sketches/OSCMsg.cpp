/*
 * Fills and edits the message value, keeping the address and its split parts in step.
 */
#include "sketches/OSCMsg.h"

OSCMsg::OSCMsg(const QString &address, const QVariantList &arguments)
    : m_command(address)
    , m_commandSplitted(address.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    , m_paramsCount(arguments.size())
{
    // Arguments past the fourth are dropped though still counted; missing ones stay invalid
    // variants.
    for (int i = 0; i < 4 && i < arguments.size(); ++i)
        m_params[i] = arguments.at(i);
}

void OSCMsg::setCommand(QString command)
{
    if (command == m_command)
        return;
    m_command = command;
    m_commandSplitted = command.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

void OSCMsg::setParam(int index, const QVariant &value)
{
    // The index must be 0 to 3; it is not checked here.
    if (m_params[index] != value)
        m_params[index] = value;
}
