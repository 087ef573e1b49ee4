#pragma once

#include "DocumentChecks.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace veltrano::platformsim {

// What the platform remembers while it runs: accepted logins, issued tokens, registered merchants and buyers,
// received additions (its operations) and how many requests each resource got. Safe to use from many threads.
class PlatformState {
public:
    PlatformState(std::map<std::string, std::string> logins, int tokenExpiresAfterUses);

    // A fresh token for accepted credentials.
    std::optional<std::string> logIn(const std::string &email, const std::string &password);

    // Every token issued so far, in the order they were issued, each followed by a blank.
    std::string issuedTokens() const;

    enum class TokenCheck { Valid, Missing, Unknown, Expired };
    // Checks the Authorization header and counts one use of its token.
    TokenCheck useToken(const std::string &authorization);

    enum class Registration { Registered, EmailKnown, TaxDocumentKnown, BothKnown };
    Registration registerMerchant(const std::string &email, const std::string &taxDocument);
    bool registerBuyer(const std::string &taxDocument); // false when the tax document is known

    // Records the addition as an operation; returns its fresh identifier.
    std::string addAddition(const AdditionSummary &addition);
    void setOperationStatus(const std::string &uuid, const std::string &status);
    nlohmann::json operations() const;

    // 1 for the first request to the resource, 2 for the next...
    int countRequest(const std::string &resource);

    // A random version-4 identifier, 36 characters.
    std::string newIdentifier();
    // A random session value for the cookie the platform sets.
    std::string newSessionValue();

private:
    // Both with the mutex held.
    std::string randomHex(std::size_t digits);
    std::string identifier();

    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_logins;
    int m_tokenExpiresAfterUses;
    std::map<std::string, int> m_tokenUses;
    std::string m_issuedTokens;
    std::set<std::string> m_merchantEmails;
    std::set<std::string> m_merchantTaxDocuments;
    std::set<std::string> m_buyerTaxDocuments;
    nlohmann::json m_operations = nlohmann::json::array();
    std::map<std::string, int> m_requestCounts;
    std::mt19937_64 m_random;
};

} // namespace veltrano::platformsim
