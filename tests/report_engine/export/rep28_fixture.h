#pragma once

// REP28 built over a generated substation, for the export tests: the prepared pages as the
// preview would hand them to the filter.

#include "database/connection.h"
#include "report/demo/demo_database.h"
#include "report/rep28/rep28.h"
#include "report_engine/layout/report_builder.h"
#include "report_engine/template/report.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QTemporaryDir>

#include <memory>

namespace report_engine_test {

inline const QString LongBreakerName = QStringLiteral(
    "بریکر خروجی خط بیست کیلوولت شماره یک به سمت پست توزیع شهرک صنعتی و روستاهای اطراف");

struct Rep28 {
    QTemporaryDir Dir;
    report_engine::TrptReport Report;
    report_engine::TrptPreparedReport Pages;
};

// breakers lines; the first breaker gets a name too long for its column.
inline std::unique_ptr<Rep28> BuildRep28(int breakers) {
    auto built = std::make_unique<Rep28>();
    const QString path = built->Dir.filePath(QStringLiteral("substation.db"));
    report::demo::TDemoOptions options;
    options.Breakers = breakers;
    options.Years = 1;
    report::demo::WriteDemoDatabase(path.toStdString(), options);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    const QByteArray sql = "UPDATE Equipments SET Name = '" + LongBreakerName.toUtf8() +
                           "' WHERE ID_Code = (SELECT MIN(ID_Code) FROM Equipments)";
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    database::TConnection connection;
    connection.SetConnectionString(u"Provider=SQLite;Data Source=" + path.toStdU16String());
    connection.Open();
    EXPECT_TRUE(report::loadRep28(built->Report));
    report_engine::TrptReportBuilder builder(built->Report, built->Pages);
    builder.setDefaultDatabase(&connection);
    EXPECT_TRUE(builder.run()) << built->Pages.errors().join(u'\n').toStdString();
    return built;
}

}  // namespace report_engine_test
