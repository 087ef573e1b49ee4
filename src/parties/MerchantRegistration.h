#pragma once

#include <QString>

namespace veltrano {

struct JobContext;

// What registering one merchant gave its addition.
struct MerchantRegistration {
    QString documentNumber; // the merchant's document number, whatever the platform answered; empty when the
                            // merchant is no longer an active one with a web e-mail
    QString alreadyRegisteredAnswer; // the whole answer after a refusal as already registered, else empty
};

// Registers one merchant on the platform before its addition is sent. Database and login failures pass to the
// caller; a failed request is logged and the addition goes on.
MerchantRegistration registerMerchant(JobContext &ctx, qint64 code);

// The merchant's document number as registerMerchant hands it back, read from the database alone (nothing is
// sent): empty when it is not an active merchant with a web e-mail.
QString merchantDocumentNumber(JobContext &ctx, qint64 code);

} // namespace veltrano
