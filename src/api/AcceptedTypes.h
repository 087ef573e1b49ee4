#pragma once

#include <QString>

namespace veltrano {

// The "Accept" header of a program run's requests: the usual list, until the operations viewer asks for JSON
// only; from then on JSON only, for every later request of the run. A login always sends the usual list.
class AcceptedTypes {
public:
    static QString usualList() { return QStringLiteral("application/json, text/plain; q=0.9, text/html;q=0.8,"); }

    void jsonOnlyFromNowOn() { m_jsonOnly = true; }
    QString header() const { return m_jsonOnly ? QStringLiteral("application/json") : usualList(); }

private:
    bool m_jsonOnly = false;
};

} // namespace veltrano
