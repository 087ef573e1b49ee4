#pragma once

#include <QDate>

namespace veltrano {

class BackofficeConnection;

// Years of work a back office holds once the agent has run for a while: additions long since sent (an identifier
// and atualizado_web 'S'), each with its titles in movimento_geral (paid), and one accepted operation of the
// platform per addition, done, with one operation title per title. None of it is pending: a cycle finds nothing
// to do in it, and only pays for reading past it.
struct DemoHistoryOptions {
    int additions = 0;
    int titlesPerAddition = 5;
    int merchants = 20; // the additions go to merchant codes 1..merchants in turn
    QDate lastDate = QDate(2024, 6, 27); // the history ends the day before this date, one addition after another
};

// Adds the history in one statement run inside the engine (an EXECUTE BLOCK, one transaction): a million
// additions take minutes, not hours of round trips. Keys start after the largest the tables already hold, so
// it goes into any database with the schema, demo rows or not.
void addDemoHistory(BackofficeConnection &connection, const DemoHistoryOptions &options);

} // namespace veltrano
