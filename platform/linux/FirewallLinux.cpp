// Firewall rules are not changed from here: on Linux the firewall belongs to
// the administrator's own tool (nftables, firewalld, ufw). This layer only says
// what the program needs and reports that nothing was added.
#include "platform/Firewall.h"

#include <QDebug>
#include <QDir>

namespace Firewall {

bool addRules(const QString &name, const QString &executablePath)
{
    qWarning().noquote()
        << QStringLiteral("Firewall rules \"%1-out\" and \"%1-in\" for %2 were not added: "
                          "rules are left to the system firewall. Allow UDP 7555 (OSC), "
                          "8362-8364 (network) and NDI traffic there if they are blocked.")
               .arg(name, QDir::toNativeSeparators(executablePath));
    return false;
}

} // namespace Firewall
