#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class QPushButton;
class QTableWidget;

namespace veltrano {

class AdditionsInFlight;

// The additions whose document went to the platform without an outcome in the database, as the in-flight records
// of the program's folder hold them, and the operator's two answers for one held in doubt: "Liberar para envio"
// (the platform does not have it: the next cycle sends it; also takes back the operator's own "na plataforma"
// that no cycle has written yet) and "Já está na plataforma" (the next cycle marks it sent, with the identifier
// the operator gives, if any, once the database shows no other addition holds it). Only files change here; the
// next cycle acts on them.
class AdditionsInDoubtDialog : public QDialog {
    Q_OBJECT
public:
    // Asks the operator for the platform's identifier; nothing when the question was cancelled.
    using IdentifierQuestion = std::function<std::optional<QString>(QWidget *parent)>;
    // Shows a refusal or a failure.
    using ErrorFunction = std::function<void(const QString &text)>;

    AdditionsInDoubtDialog(const AdditionsInFlight &inFlight, ErrorFunction showError,
        IdentifierQuestion askIdentifier = {}, QWidget *parent = nullptr);

    void reload();
    void releaseSelected();
    void markSelectedOnPlatform();

private:
    const AdditionsInFlight &m_inFlight;
    ErrorFunction m_showError;
    IdentifierQuestion m_askIdentifier;
    QTableWidget *m_table = nullptr;
    QPushButton *m_release = nullptr;
    QPushButton *m_onPlatform = nullptr;
};

} // namespace veltrano
