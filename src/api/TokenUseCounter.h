#pragma once

#include <functional>

namespace veltrano {

// Items handled since the bearer token was last fetched, shared by the phases of one processing cycle.
// Each item counts 1; when the count reaches 100 the token is fetched again and the count becomes 1, so each
// token serves 99 items.
class TokenUseCounter {
public:
    static constexpr int renewalCount = 100;

    // Counts one item; at the renewal count calls logInAgain (which stores the new token) before the count
    // becomes 1. A failing login propagates and leaves the count at the renewal count.
    void countItem(const std::function<void()> &logInAgain);
    // For an item that may still be skipped after this: when counting it would log in again, logs in now and
    // leaves the count where countItem then makes it 1, so that no login waits while the item's rows are
    // claimed, and an item skipped after all counts nothing.
    void renewIfDue(const std::function<void()> &logInAgain);
    int value() const { return m_value; }

private:
    int m_value = 0;
};

} // namespace veltrano
