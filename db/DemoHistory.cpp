/*
 * Builds one Firebird EXECUTE BLOCK as text, binds four parameters to it and runs it over the
 * caller's connection. The block reads the largest key of each of four tables once, then counts
 * upwards in its own variables. An outer loop writes an addition and its done operation; an inner
 * loop writes each title together with its operation title. Those running numbers tie the rows
 * together: bordero links titles to their addition, operation links operation titles to their
 * operation, and the identifier text is the same in an addition and its operation.
 */
#include "db/DemoHistory.h"

#include "backoffice/Statement.h"

namespace veltrano {

// Days are filled backwards from last_day, 500 additions to a day, by integer division. With n =
// 1200 the first 200 rows (i = 0 to 199) give 1199 / 500 = 2 down to 1000 / 500 = 2 and fall three
// days before last_day, the next 500 two days before, the last 500 one day before. Identifiers are
// padded from the key, so bordero 41 ends in 000000000041, and sacados runs through 1 to 60
// whatever the number of buyers.
void addDemoHistory(BackofficeConnection &connection, const DemoHistoryOptions &options)
{
    // The block would insert nothing for such a count, so the engine is not called at all.
    if (options.additions <= 0)
        return;
    // Inside the block's statements a variable is written ": name": the engine needs the colon there, and
    // ":name" would be one of the program's own parameters.
    Statement block { {
        QStringLiteral("execute block (n integer = :n, titles integer = :titles, merchants integer = :merchants,"),
        QStringLiteral("               last_day date = :last_day)"),
        QStringLiteral("as"),
        QStringLiteral("  declare i integer = 0;"),
        QStringLiteral("  declare j integer;"),
        QStringLiteral("  declare bordero integer;"),
        QStringLiteral("  declare movement integer;"),
        QStringLiteral("  declare operation integer;"),
        QStringLiteral("  declare operation_title integer;"),
        QStringLiteral("  declare merchant integer;"),
        QStringLiteral("  declare day_of timestamp;"),
        QStringLiteral("  declare identifier varchar(46);"),
        QStringLiteral("begin"),
        QStringLiteral("  select coalesce(max(cod_bordero), 0) from aditivos into bordero;"),
        QStringLiteral("  select coalesce(max(id_movimento), 0) from movimento_geral into movement;"),
        QStringLiteral("  select coalesce(max(id), 0) from operacoes_aditivos into operation;"),
        QStringLiteral("  select coalesce(max(id), 0) from operacoes_titulos into operation_title;"),
        QStringLiteral("  while (i < n) do"),
        QStringLiteral("  begin"),
        QStringLiteral("    bordero = bordero + 1;"),
        QStringLiteral("    operation = operation + 1;"),
        QStringLiteral("    merchant = mod(i, merchants) + 1;"),
        QStringLiteral("    day_of = dateadd(-1 - (n - 1 - i) / 500 day to last_day);"),
        QStringLiteral("    identifier = '00000000-0000-4000-8000-' || lpad(bordero, 12, '0');"),
        QStringLiteral("    insert into aditivos (cod_bordero, aditivo, codigo_cedente, area, data, valor_real,"),
        QStringLiteral("        valor_desconto, liquido, valor_iof, valor_cpmf, advalorem, despesa, prazo_medio,"),
        QStringLiteral("        valor_iss, qtde_titulos, usuario, uuid, atualizado_web, tax_document, due_date)"),
        QStringLiteral(
            "      values (: bordero, 1, : merchant, 1, : day_of, 5000, 150, 4850, 19.5, 0, 12.5, 30, 32, 2.5,"),
        QStringLiteral("        : titles, 'HISTORICO', : identifier, 'S', : merchant, dateadd(30 day to : day_of));"),
        QStringLiteral("    insert into operacoes_aditivos (id, uuid, status, atualizado, data_operacao)"),
        QStringLiteral("      values (: operation, : identifier, 'D', 'S', dateadd(1 day to : day_of));"),
        QStringLiteral("    j = 0;"),
        QStringLiteral("    while (j < titles) do"),
        QStringLiteral("    begin"),
        QStringLiteral("      movement = movement + 1;"),
        QStringLiteral("      operation_title = operation_title + 1;"),
        QStringLiteral(
            "      insert into movimento_geral (id_movimento, no_bordero, no_aditivo, codigo_cedente, area,"),
        QStringLiteral("          sacados, num_titulo, sub_tip_titulo, status, valor_titulo, saldo, data_entrada,"),
        QStringLiteral("          data_vencimento, data_pagamento)"),
        QStringLiteral("        values (: movement, : bordero, 1, : merchant, 1, mod(: movement, 60) + 1,"),
        QStringLiteral("          'H' || : movement, 'D', 'B', 1000, 0, : day_of, dateadd(30 day to : day_of),"),
        QStringLiteral("          dateadd(31 day to : day_of));"),
        QStringLiteral("      insert into operacoes_titulos (id, operations_id, uuid, status)"),
        QStringLiteral("        values (: operation_title, : operation,"),
        QStringLiteral("          '00000000-0000-4000-9000-' || lpad(: operation_title, 12, '0'), 'P');"),
        QStringLiteral("      j = j + 1;"),
        QStringLiteral("    end"),
        QStringLiteral("    i = i + 1;"),
        QStringLiteral("  end"),
        QStringLiteral("end"),
    } };
    // The merchant count is the divisor of mod(i, merchants) in the block, so it is raised to at
    // least 1. A title count of 0 needs no such care: the inner loop does not run and the
    // additions stand without titles.
    block.bind(QStringLiteral("n"), qint64(options.additions))
        .bind(QStringLiteral("titles"), qint64(options.titlesPerAddition))
        .bind(QStringLiteral("merchants"), qint64(qMax(1, options.merchants)))
        .bind(QStringLiteral("last_day"), options.lastDate);
    executeStatement(connection, block);
}

} // namespace veltrano
