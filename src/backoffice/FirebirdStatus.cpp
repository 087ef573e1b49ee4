/*
 * Turns a Firebird status into a DatabaseError, taking the text from the client's formatter and
 * the codes from a walk of the raw error vector, so callers can test codes without parsing the
 * message.
 */
#include "backoffice/FirebirdStatus.h"

#include "backoffice/FirebirdCharset.h"

#include <QStringDecoder>
#include <ibase.h>

#include <algorithm>
#include <vector>

namespace veltrano {

DatabaseError databaseErrorFromStatus(const Firebird::IStatus *status, int fallbackCharset)
{
    Firebird::IStatus *writable = const_cast<Firebird::IStatus *>(status); // formatStatus only reads it
    Firebird::IUtil *util = Firebird::fb_get_master_interface()->getUtilInterface();
    std::vector<char> buffer(4096);
    const unsigned length = util->formatStatus(buffer.data(), unsigned(buffer.size()), writable);
    QByteArray bytes(buffer.data(), qsizetype(std::min<std::size_t>(length, buffer.size())));
    while (!bytes.isEmpty() && (bytes.back() == '\n' || bytes.back() == '\0'))
        bytes.chop(1);

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Converting to QString runs the decoding, so hasError() means something only after this line.
    // UTF-8 goes first because its strict form exposes foreign bytes.
    QString text = utf8(bytes);
    if (utf8.hasError())
        text = FirebirdCharset::decode(bytes, fallbackCharset);
    if (text.isEmpty())
        text = QStringLiteral("O cliente do Firebird informou um erro sem mensagem");

    std::vector<long> codes;
    const intptr_t *v = status->getErrors();
    while (v && *v != isc_arg_end) {
        const intptr_t kind = v[0];
        if (kind == isc_arg_gds)
            codes.push_back(long(v[1]));
        // An entry is a kind and a value, but isc_arg_cstring carries a length and a pointer, so
        // it takes three slots; stepping by two would read the pointer as a kind.
        v += (kind == isc_arg_cstring) ? 3 : 2;
    }
    return DatabaseError(text, std::move(codes));
}

} // namespace veltrano
