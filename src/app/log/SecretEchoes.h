#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace veltrano {

// Finds every echo of a set of secrets in a text, in each way a peer may echo one: as it is; escaped in a JSON
// string ("\u00eb" in either case, the short escapes, "\/"), also in a JSON string inside a JSON string (more
// backslashes); percent-encoded as UTF-8 or as one Latin-1 byte, in either case; a blank as "+"; and any mix of
// these. The secrets are kept sorted and walked as a tree of common beginnings, character by decoded character,
// so a place in the text costs about the same with two secrets as with thousands, nothing is built from a
// secret that could fail (no pattern), and a run of backslashes is read once: the time grows with the text's
// length and the length of the echoes found, never with the square of a run.
class SecretEchoes {
public:
    explicit SecretEchoes(QStringList secrets = {});

    bool isEmpty() const { return m_secrets.empty(); }

    // The text with every echo replaced by mask, from left to right, the longest echo first where several
    // start at one place.
    QString masked(const QString &text, const QString &mask) const;

    // Where the longest echo that starts at `at` ends, or -1.
    qsizetype echoEnd(QStringView text, qsizetype at) const;

private:
    class Reader;

    // Whether an echo may start with this unit: the first unit of a secret, or one that stands for another
    // ('\\', '%', '+'). Most places of a text start none, and are passed over without a walk.
    bool mayStartAnEcho(QChar c) const { return m_startUnits[c.unicode()]; }

    std::vector<QString> m_secrets; // sorted, distinct, none empty
    std::vector<bool> m_startUnits; // by UTF-16 unit
};

} // namespace veltrano
