/*
 * Checks the parser that turns :name parameters into ? places. Its placeNames list has one
 * upper-case entry per place, repeats included, and distinctNames() reduces that list to one entry
 * per name.
 */
#include "backoffice/NamedParameterSql.h"

#include "backoffice/BackofficeTestSupport.h"

using veltrano::NamedParameterSql;

TEST(NamedParameterSql, NamesBecomePlacesOutsideLiteralsAndComments)
{
    struct Case {
        const char *sql;
        const char *positional;
        QStringList places;
    };
    // The doubled quote in 'it''s :y' does not end the literal, so :y stays text. An unclosed
    // literal runs to the end of the statement: :z gets no place and no error is raised.
    const Case cases[] = {
        { "update aditivos set UUID = :UUID where area = :area", "update aditivos set UUID = ? where area = ?",
            { "UUID", "AREA" } },
        { "where a = :Data or b >= :data", "where a = ? or b >= ?", { "DATA", "DATA" } },
        { "select ':x', 'it''s :y' from t where c = :c", "select ':x', 'it''s :y' from t where c = ?", { "C" } },
        { "select \"odd:name\" from t where x = :x_1$", "select \"odd:name\" from t where x = ?", { "X_1$" } },
        { "-- :skip\nselect :d /* :e */ from t", "-- :skip\nselect ? /* :e */ from t", { "D" } },
        { "select 1 from t where d = '12:30' and n = :n", "select 1 from t where d = '12:30' and n = ?", { "N" } },
        { "select 'unclosed :z", "select 'unclosed :z", {} },
    };
    for (const Case &c : cases) {
        const NamedParameterSql parsed = NamedParameterSql::parse(QString::fromUtf8(c.sql));
        EXPECT_EQ(parsed.positionalText, QString::fromUtf8(c.positional)) << c.sql;
        EXPECT_EQ(parsed.placeNames, c.places) << c.sql;
    }
}

TEST(NamedParameterSql, DistinctNamesKeepFirstAppearanceOrder)
{
    const NamedParameterSql parsed = NamedParameterSql::parse(QStringLiteral(":b + :A + :B + :a + :c"));
    // Case does not part names: five places carry three names, and B comes first because :b does.
    EXPECT_EQ(parsed.placeNames, QStringList({ "B", "A", "B", "A", "C" }));
    EXPECT_EQ(parsed.distinctNames(), QStringList({ "B", "A", "C" }));
}
