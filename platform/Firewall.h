#pragma once

#include <QString>

// Stands in for the Windows firewall policy. The program does not change the
// system firewall here: the rules are left to the administrator's firewall
// tool. addRules logs which rules would be needed and returns false, so a
// caller never takes them for added.
namespace Firewall {

// Rules "<name>-out" and "<name>-in" allowing all traffic of executablePath.
bool addRules(const QString &name, const QString &executablePath);

} // namespace Firewall
