#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class QPushButton;
class QTableWidget;

namespace veltrano {

class AdditionsInFlight;

// The additions in doubt: marked in flight in the database (by this installation or any other) or held by a record
// of the program's folder, and the operator's two answers for one (export/AdditionDoubts.h): "Liberar para envio"
// (the platform does not have it: after a confirmation it is pending again and the next cycle sends it; also takes
// back the operator's own "na plataforma" that no cycle has written yet) and "Já está na plataforma" (marked sent,
// with the identifier the operator gives, if any, once the database shows no other addition holds it).
class AdditionsInDoubtDialog : public QDialog {
    Q_OBJECT
public:
    // Asks the operator for the platform's identifier; nothing when the question was cancelled.
    using IdentifierQuestion = std::function<std::optional<QString>(QWidget *parent)>;
    // Shows a refusal or a failure.
    using ErrorFunction = std::function<void(const QString &text)>;
    // Asks the operator to confirm what an answer does; false when they decline.
    using Confirmation = std::function<bool(QWidget *parent, const QString &question)>;

    AdditionsInDoubtDialog(const AdditionsInFlight &inFlight, ErrorFunction showError,
        IdentifierQuestion askIdentifier = {}, QWidget *parent = nullptr, Confirmation confirm = {});

    void reload();
    void releaseSelected();
    void markSelectedOnPlatform();

private:
    const AdditionsInFlight &m_inFlight;
    ErrorFunction m_showError;
    IdentifierQuestion m_askIdentifier;
    Confirmation m_confirm;
    QTableWidget *m_table = nullptr;
    QPushButton *m_release = nullptr;
    QPushButton *m_onPlatform = nullptr;
};

} // namespace veltrano
