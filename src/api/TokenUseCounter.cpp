/*
 * Counts items and runs the caller's login callback when the limit is due, restarting the count
 * only after it returns.
 */
#include "api/TokenUseCounter.h"

namespace veltrano {

void TokenUseCounter::countItem(const std::function<void()> &logInAgain)
{
    ++m_value;
    if (m_value == renewalCount) {
        logInAgain();
        // The current item already counts towards the new round.
        m_value = 1;
    }
}

void TokenUseCounter::renewIfDue(const std::function<void()> &logInAgain)
{
    if (m_value + 1 < renewalCount)
        return;
    logInAgain();
    m_value = 0;
}

} // namespace veltrano
