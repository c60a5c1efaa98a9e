/*
 * Hands out identities from one atomic counter, starting at 1.
 */
#include "model/PartIdentity.h"

#include <atomic>

namespace PartIdentity {

quint64 next()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

} // namespace PartIdentity
