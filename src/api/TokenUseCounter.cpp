#include "api/TokenUseCounter.h"

namespace veltrano {

void TokenUseCounter::countItem(const std::function<void()> &logInAgain)
{
    ++m_value;
    if (m_value == renewalCount) {
        logInAgain();
        m_value = 1;
    }
}

} // namespace veltrano
