#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace veltrano {

// Doubts bounded across cycles, for the program's life. A document the platform may have taken without an answer
// says that something between us and the platform takes documents and loses answers; sending the next one at
// once would only make another doubt for a person to answer. So after an automatic cycle that made a doubt, no
// document is sent for a pause that grows with such cycles in a row (as LoginRefusals::pauseAfter: 1, 2, 5, 10,
// 20, then every 30 minutes), and the first one after the pause goes only once the platform answered a login with
// a token in that cycle. A document that got an answer ends the series. A cycle the operator started does not
// wait. Timed by a monotonic clock: a clock stepped back or forth does not stretch or skip a pause.
class DoubtPause {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    DoubtPause();
    void setClock(Clock clock); // tests set their own

    // A cycle made a doubt: the pause starts now.
    void doubtMade();
    // A document got the platform's answer (taken or refused): documents flow again.
    void answered();
    // The platform answered a login with a token.
    void tokenReceived();

    // Why an automatic cycle sends no document now; nothing when it may. Wall-clock times are for people.
    std::optional<QString> holdsBack() const;
    int doubtsInARow() const { return m_inARow; }
    // True when `kind` (what holds phase 1 back, empty for nothing) differs from the one last given: a hold is
    // told once for as long as it lasts.
    bool firstTimeTold(const QString &kind);

private:
    Clock m_clock;
    int m_inARow = 0;
    std::chrono::steady_clock::time_point m_until {};
    bool m_tokenSincePause = true;
    QString m_told;
};

} // namespace veltrano
