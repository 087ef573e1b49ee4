/*
 * Keeps the platform's memory for one run: issued tokens and their uses, registered tax documents
 * and emails, stored additions and request counts. Request threads share it, so each public method
 * that touches changing data takes m_mutex for its whole check and update. randomHex and
 * identifier take no lock themselves and are called with it already held.
 */
#include "PlatformState.h"

namespace veltrano::platformsim {

PlatformState::PlatformState(std::map<std::string, std::string> logins, int tokenExpiresAfterUses)
    : m_logins(std::move(logins))
    , m_tokenExpiresAfterUses(tokenExpiresAfterUses)
    , m_random(std::random_device {}())
{
}

// Each draw supplies up to 16 digits of four bits, lowest bits first: 48 digits take three draws.
// The caller holds m_mutex because drawing changes the generator.
std::string PlatformState::randomHex(std::size_t digits)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    while (text.size() < digits) {
        std::uint64_t bits = m_random();
        for (int i = 0; i < 16 && text.size() < digits; ++i, bits >>= 4)
            text += hex[bits & 0xF];
    }
    return text;
}

std::optional<std::string> PlatformState::logIn(const std::string &email, const std::string &password)
{
    std::lock_guard lock(m_mutex);
    const auto login = m_logins.find(email);
    if (login == m_logins.end() || login->second != password)
        return std::nullopt;
    // A new login adds a token and leaves earlier ones usable, each with its own count.
    const std::string token = randomHex(48);
    m_tokenUses[token] = 0;
    m_issuedTokens += token + ' ';
    return token;
}

std::string PlatformState::issuedTokens() const
{
    std::lock_guard lock(m_mutex);
    return m_issuedTokens;
}

// The scheme is compared without regard to case, so "Bearer x" and "bearer x" are alike. A header
// with nothing behind the blank counts as missing, not as an unknown token.
PlatformState::TokenCheck PlatformState::useToken(const std::string &authorization)
{
    static const std::string scheme = "bearer ";
    if (authorization.size() <= scheme.size())
        return TokenCheck::Missing;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(authorization[i])) != scheme[i])
            return TokenCheck::Missing;
    }
    const std::string token = authorization.substr(scheme.size());
    std::lock_guard lock(m_mutex);
    const auto uses = m_tokenUses.find(token);
    if (uses == m_tokenUses.end())
        return TokenCheck::Unknown;
    // With a limit of 2 the stored count is 0, then 1, for two valid uses; the third request finds
    // 2 and is expired. A limit of 0 switches this off.
    if (m_tokenExpiresAfterUses > 0 && uses->second >= m_tokenExpiresAfterUses)
        return TokenCheck::Expired;
    ++uses->second;
    return TokenCheck::Valid;
}

// Both lookups come before either insert, so a refusal records nothing: a new tax document sent
// with a known email stays free for a later attempt.
PlatformState::Registration PlatformState::registerMerchant(const std::string &email, const std::string &taxDocument)
{
    std::lock_guard lock(m_mutex);
    const bool emailKnown = m_merchantEmails.count(email) != 0;
    const bool taxDocumentKnown = m_merchantTaxDocuments.count(taxDocument) != 0;
    if (emailKnown && taxDocumentKnown)
        return Registration::BothKnown;
    if (emailKnown)
        return Registration::EmailKnown;
    if (taxDocumentKnown)
        return Registration::TaxDocumentKnown;
    m_merchantEmails.insert(email);
    m_merchantTaxDocuments.insert(taxDocument);
    return Registration::Registered;
}

bool PlatformState::registerBuyer(const std::string &taxDocument)
{
    std::lock_guard lock(m_mutex);
    return m_buyerTaxDocuments.insert(taxDocument).second;
}

std::string PlatformState::addAddition(const AdditionSummary &addition)
{
    std::lock_guard lock(m_mutex);
    // identifier, not newIdentifier, because the lock is already held here.
    std::string uuid = identifier();
    m_operations.push_back({ { "id", m_operations.size() + 1 }, { "uuid", uuid }, { "merchant", addition.merchant },
        { "reference", addition.reference }, { "titles", addition.titles }, { "status", "pending" } });
    return uuid;
}

void PlatformState::setOperationStatus(const std::string &uuid, const std::string &status)
{
    std::lock_guard lock(m_mutex);
    for (auto &operation : m_operations) {
        // Anything but "D" becomes "rejected", which relies on checkStatusDocument letting only
        // "R" and "D" through. An identifier that is not stored changes nothing.
        if (operation["uuid"] == uuid)
            operation["status"] = status == "D" ? "accepted" : "rejected";
    }
}

nlohmann::json PlatformState::operations() const
{
    // The result is a copy made under the lock, so the caller can write it out while other
    // requests go on changing the list.
    std::lock_guard lock(m_mutex);
    return m_operations;
}

int PlatformState::countRequest(const std::string &resource)
{
    std::lock_guard lock(m_mutex);
    // A resource seen for the first time starts from 0, so its first ordinal is 1.
    return ++m_requestCounts[resource];
}

std::string PlatformState::newIdentifier()
{
    std::lock_guard lock(m_mutex);
    return identifier();
}

// Shapes random digits as a version 4 UUID: digit 12 is "4" and digit 16 one of 8, 9, a or b.
// Groups of 8, 4, 4, 4 and 12 digits with four dashes make 36 characters.
std::string PlatformState::identifier()
{
    std::string uuid = randomHex(32);
    uuid[12] = '4';
    uuid[16] = "89ab"[m_random() & 3];
    return uuid.substr(0, 8) + "-" + uuid.substr(8, 4) + "-" + uuid.substr(12, 4) + "-" + uuid.substr(16, 4) + "-"
        + uuid.substr(20);
}

std::string PlatformState::newSessionValue()
{
    std::lock_guard lock(m_mutex);
    return randomHex(32);
}

} // namespace veltrano::platformsim
